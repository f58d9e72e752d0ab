#pragma once

#include "AppTestSupport.h"

#include "app/AppUpdater.h"
#include "app/LanguageSettings.h"
#include "app/views/ContentView.h"
#include "app/views/Theme.h"
#include "core/evidence/EvidenceCodec.h"
#include "support/TestPaths.h"

#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

namespace korvane::test {

inline ScanIssue makeIssue(Severity severity, std::string title, std::optional<std::string> code = std::nullopt,
                           std::vector<std::string> evidence = {})
{
    ScanIssue issue;
    issue.id = Uuid::random();
    issue.issueCode = std::move(code);
    issue.title = std::move(title);
    issue.severity = severity;
    issue.category = "Security";
    issue.summary = "A short summary of " + issue.title + ".";
    issue.details = "What was found for " + issue.title + ".";
    issue.recommendation = "What to change about " + issue.title + ".";
    issue.evidence = std::move(evidence);
    return issue;
}

// A report with the given score and issues; the summary counts the issues.
inline ScanReport makeReport(std::int64_t score, std::vector<ScanIssue> issues = {})
{
    ScanReport report;
    report.inputPath = "/work/Demo.ipa";
    report.appPath = "/tmp/Demo.app";
    report.riskScore = score;
    for (const ScanIssue& issue : issues) {
        if (issue.severity == Severity::critical) ++report.summary.criticalCount;
        if (issue.severity == Severity::warning) ++report.summary.warningCount;
        if (issue.severity == Severity::info) ++report.summary.infoCount;
    }
    report.issues = std::move(issues);
    return report;
}

// One finding of each severity, with evidence stored with and without
// sources.
inline ScanReport reportWithEverySeverity()
{
    return makeReport(
        66,
        {makeIssue(Severity::critical, "App Transport Security allows arbitrary loads", "ats_arbitrary_loads",
                   {"NSAllowsArbitraryLoads = true",
                    EvidenceCodec::encode("NSAppTransportSecurity.NSAllowsArbitraryLoads",
                                          EvidenceCodec::makeSource("Info.plist", std::nullopt,
                                                                    "NSAppTransportSecurity.NSAllowsArbitraryLoads"))}),
         makeIssue(Severity::critical, "Private API symbols referenced", "binary_private_api_symbols",
                   {EvidenceCodec::encode("_UIApplicationOpenURL",
                                          EvidenceCodec::makeSource("Demo", "UIKit", std::nullopt))}),
         makeIssue(Severity::warning, "Privacy manifest missing", "privacy_manifest_missing",
                   {"Payload/Demo.app/PrivacyInfo.xcprivacy"}),
         makeIssue(Severity::info, "Encryption declaration missing", "encryption_declaration_missing")});
}

// Shows the window in a scheme for the life of the object, then in the dark
// scheme the tests start with.
struct SchemeScope {
    explicit SchemeScope(theme::Scheme scheme) { theme::setScheme(scheme); }
    ~SchemeScope() { theme::setScheme(theme::Scheme::dark); }
    SchemeScope(const SchemeScope&) = delete;
    SchemeScope& operator=(const SchemeScope&) = delete;
};

inline const char* schemeName(theme::Scheme scheme) { return scheme == theme::Scheme::light ? "light" : "dark"; }

// The window over a view model with scripted collaborators, an updater that
// never reaches the network, and the language settings; English at start.
struct WindowHarness {
    WindowHarness()
        : updater(QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")), QStringLiteral("1.0.0"),
                  QString::fromStdString((settings.path() / "updates.ini").string()))
    {
        language.setSelectedLanguage(AppLanguage::en);
        window = std::make_unique<ContentView>(*vm.viewModel, updater, language);
        window->resize(ContentView::minimumWidth, ContentView::minimumHeight);
    }

    AppViewModel& viewModel() { return *vm.viewModel; }

    // Chooses an input and scans it into this report.
    bool scanInto(const ScanReport& report)
    {
        vm.scanner->onScan = [report](auto&&...) { return report; };
        if (!vm.drop({vm.urlOf("/work/Demo.ipa")})) return false;
        if (!vm.scanToEnd()) return false;
        // The dashboard redraws once per pass of the event loop: let the
        // last pass run.
        QCoreApplication::processEvents();
        return true;
    }

    ViewModelHarness vm;
    TemporaryDirectory settings{"korvane-updater-"};
    AppUpdater updater;
    LanguageSettings language;
    std::unique_ptr<ContentView> window;
};

} // namespace korvane::test
