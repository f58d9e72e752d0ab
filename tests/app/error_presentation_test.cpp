#include "app/ErrorPresentation.h"
#include "app/GraphemeText.h"
#include "core/models/KorvaneError.h"
#include "core/services/ProjectBuilder.h"
#include "localization/LanguagePreference.h"

#include "localization/ScopedEnvironment.h"

#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace korvane {
namespace {

using test::LocalizationEnvironment;

TEST(ErrorPresentation, SummaryIsTheFirstNonBlankLineBoundedTo220Characters)
{
    LocalizationEnvironment env;
    const QString longLine = QString(300, u'x');
    struct Case {
        const char* name;
        QString message;
        QString summary;
    };
    const Case cases[] = {
        {"first line", "Build failed\nmore", "Build failed"},
        {"leading blank lines", "\n \t\n  Indented line \nnext", "  Indented line "},
        {"no non-blank line", " \n\t\n", "Unknown error"},
        {"empty", "", "Unknown error"},
        {"long line", "\n" + longLine, QString(220, u'x')},
        // A combining accent is part of its letter: 220 letters, 440 units.
        {"characters, not units", QString::fromUtf8("e\xcc\x81").repeated(230),
         QString::fromUtf8("e\xcc\x81").repeated(220)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ErrorPresentation p = makeErrorPresentation(c.message);
        EXPECT_EQ(p.title, "Scan Error");
        EXPECT_EQ(p.summary, c.summary);
        EXPECT_EQ(p.details, c.message);
    }
}

TEST(ErrorPresentation, DetailsKeepTheLast18000Characters)
{
    LocalizationEnvironment env;
    const QString message = QString(2000, u'a') + QString(18000, u'b');
    const ErrorPresentation p = makeErrorPresentation(message);
    EXPECT_EQ(p.details, QString(18000, u'b'));
    EXPECT_EQ(p.summary, QString(220, u'a'));
    EXPECT_NE(p.id, makeErrorPresentation(message).id); // a new presentation each time
}

TEST(ErrorPresentation, DescribesEachKindOfFailure)
{
    LocalizationEnvironment env;
    EXPECT_EQ(describeError(std::make_exception_ptr(KorvaneError::processFailed("/usr/bin/nm", "bad"))),
              "Command failed: /usr/bin/nm\nbad");
    storeLanguage(AppLanguage::vi); // described in the language persisted at that moment
    EXPECT_EQ(describeError(std::make_exception_ptr(KorvaneError::processFailed("/usr/bin/nm", "bad"))),
              QString::fromUtf8("Lệnh thất bại: /usr/bin/nm\nbad"));
    const std::filesystem::filesystem_error fsError(
        "cannot open", "/in/App.app", std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(describeError(std::make_exception_ptr(fsError)), QString::fromUtf8(fsError.what()));
    EXPECT_EQ(describeError(std::make_exception_ptr(42)), "");
    EXPECT_EQ(makeErrorPresentation(std::make_exception_ptr(42)).summary, QString::fromUtf8("Lỗi không xác định"));
    storeLanguage(AppLanguage::en);
    EXPECT_EQ(makeErrorPresentation(std::make_exception_ptr(42)).summary, "Unknown error");
}

TEST(ErrorPresentation, BuildFailureNotesFollowTheInterfaceLanguage)
{
    LocalizationEnvironment env;
    struct Case {
        const char* name;
        std::string buildOutput;
        QString english;
        QString vietnamese;
    };
    const Case cases[] = {
        {"error lines", "x.swift:1:1: error: nope\n** BUILD FAILED **\n",
         "[Korvane] The full xcodebuild log is in Build Logs.",
         QString::fromUtf8("[Korvane] Toàn bộ nhật ký xcodebuild nằm trong mục Nhật ký build.")},
        {"no error lines", "linking\nsomething went wrong\n",
         "[Korvane] The build failed without 'error:' lines; these are the last lines of the build log.",
         QString::fromUtf8("[Korvane] Build thất bại mà không có dòng 'error:'; đây là các dòng cuối của nhật ký build.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = [&] {
            return std::make_exception_ptr(KorvaneError::buildFailed(ProjectBuilder::summarizedBuildFailure(c.buildOutput)));
        };
        storeLanguage(AppLanguage::en);
        const ErrorPresentation english = makeErrorPresentation(failure());
        EXPECT_TRUE(english.details.endsWith(c.english)) << english.details.toStdString();
        storeLanguage(AppLanguage::vi);
        const ErrorPresentation vietnamese = makeErrorPresentation(failure());
        EXPECT_TRUE(vietnamese.details.endsWith(c.vietnamese)) << vietnamese.details.toStdString();
        EXPECT_TRUE(vietnamese.details.startsWith(QString::fromUtf8("Build thất bại: "))) << vietnamese.details.toStdString();
        EXPECT_FALSE(vietnamese.details.contains("Build Logs tab"));
    }
}

TEST(GraphemeText, CountsAndCutsWholeCharacters)
{
    const QString family = QString::fromUtf8("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"); // woman, ZWJ, girl
    const QString text = "ab" + family + QString::fromUtf8("e\xcc\x81") + "c";
    EXPECT_EQ(graphemeCount(text), 5);
    EXPECT_EQ(firstGraphemes(text, 3), "ab" + family);
    EXPECT_EQ(lastGraphemes(text, 3), family + QString::fromUtf8("e\xcc\x81") + "c");
    EXPECT_EQ(lastGraphemes(text, 5), text);
    EXPECT_EQ(lastGraphemes(text, 9), text);
    EXPECT_FALSE(startOfLastGraphemes(text, 5));
    EXPECT_EQ(startOfLastGraphemes(text, 4), 1);
    EXPECT_EQ(firstGraphemes("", 3), "");
}

// Where the last clusters of a long text begin, against a walk over the whole text.
TEST(GraphemeText, LastClustersOfLongTextsMatchAWalkOverTheWholeText)
{
    auto reference = [](const QString& text, qsizetype count) -> std::optional<qsizetype> {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.toEnd();
        qsizetype start = text.size();
        for (qsizetype i = 0; i < count; ++i) {
            start = finder.toPreviousBoundary();
            if (start == -1) return std::nullopt;
        }
        return start == 0 ? std::nullopt : std::optional(start);
    };
    const QString accent = QString::fromUtf8("e\xcc\x81");                       // 2 units
    const QString stacked = QString::fromUtf8("a\xcc\x81\xcc\x82\xcc\x83");        // 4 units
    const QString flag = QString::fromUtf8("\xf0\x9f\x87\xbb\xf0\x9f\x87\xb3"); // 4 units
    const QString family = QString::fromUtf8("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7");
    const struct {
        const char* name;
        QString text;
        qsizetype count;
    } cases[] = {
        {"plain lines", QString("line of build output\n").repeated(5000), 1000},
        {"accents", QString(5000, u'x') + accent.repeated(3000), 1000},
        {"clusters wider than the first window", QString(100, u'x') + stacked.repeated(5000), 1000},
        {"flags after a single one", QString("x") + flag.repeated(3000) + flag.first(2), 1001},
        {"family emoji", family.repeated(2000) + "tail", 1500},
        {"fewer clusters than asked", stacked.repeated(900), 1000},
        // Texts of characters that are clusters of their own, but for what
        // lies next to the cut.
        {"lines ending in CR LF", QString("line of build output\r\n").repeated(5000), 1000},
        {"CR LF split by the cut", QString("ab\r\n").repeated(600), 1000},
        {"exactly as many clusters as asked", QString("a\r\n").repeated(500), 1000},
        {"Latin-1 and controls", QString::fromUtf8("caf\xc3\xa9 \xc2\xad\t\x01 na\xc3\xafve\n").repeated(800), 1000},
        {"a prepended mark before the cut", QString("xy") + QChar(0x0600) + QString(1000, u'a'), 1000},
        {"an accent just past the cut", QString(10, u'x') + accent + QString(999, u'a'), 1000},
        {"an accent at the end", QString(2000, u'x') + accent, 1000},
        {"exactly as many", stacked.repeated(1000), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startOfLastGraphemes(c.text, c.count), reference(c.text, c.count));
    }

    // A tail decides where the last clusters of a longer text begin, or says
    // it cannot: never a cut the whole text would not make.
    const struct {
        const char* name;
        QString head;
        QString tail;
        qsizetype count;
        bool decided;
    } tails[] = {
        {"plain lines", QString("earlier output\n").repeated(100), QString("line of build output\n").repeated(5000), 1000,
         true},
        {"accents", QString("x").repeated(10), QString(5000, u'x') + accent.repeated(3000), 1000, true},
        {"shorter than the clusters asked", QString(3000, u'x'), QString(900, u'y'), 1000, false},
        {"a flag run from the head", QString("x") + flag.repeated(10) + flag.first(2), flag.repeated(600), 1000, false},
        {"an accent continuing the head", QString(3000, u'x'), QString::fromUtf8("\xcc\x81") + QString(1000, u'a'),
         1000, false},
        {"CR in the head, LF opening the tail", QString("a\r"), QString("\n") + QString(999, u'a'), 1000, false},
    };
    for (const auto& c : tails) {
        SCOPED_TRACE(c.name);
        const std::optional<qsizetype> inTail = startOfLastGraphemesInTail(c.tail, c.count);
        EXPECT_EQ(inTail.has_value(), c.decided);
        if (!inTail) continue;
        const std::optional<qsizetype> whole = reference(c.head + c.tail, c.count);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(c.head.size() + *inTail, *whole);
    }
}

} // namespace
} // namespace korvane
