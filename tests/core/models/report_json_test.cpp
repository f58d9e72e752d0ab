#include "core/models/ReportJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace korvane {
namespace {

using namespace std::chrono;
using nlohmann::json;

Uuid fixedId(std::uint8_t last)
{
    return Uuid{Uuid::Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x47, 0x08, 0x89, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E,
                            0x5F, last}};
}

ScanReport smallReport()
{
    ScanReport report;
    report.scannedAt = sys_days{2025y / March / 1} + 9h + 30min;
    report.inputPath = "/Users/dev/Demo.ipa";
    report.appPath = "/tmp/x/App.app";
    report.riskScore = 25;
    report.summary = {1, 0, 1};
    report.issues = {
        ScanIssue{fixedId(0x01), "ats_arbitrary_loads", {"NSAllowsArbitraryLoads"}, "ATS disabled",
                  Severity::critical, "Networking", "Summary.", "Details.", "Fix it.",
                  {"NSAllowsArbitraryLoads = true__QZV_SRC__file=Info.plist|note=NSAppTransportSecurity"}},
        ScanIssue{fixedId(0x02), std::nullopt, {}, "Note", Severity::info, "General", "", "", "", {}},
    };
    return report;
}

TEST(ReportJson, EncodesTheExactBytes)
{
    const std::string expected = R"({
  "appPath": "\/tmp\/x\/App.app",
  "inputPath": "\/Users\/dev\/Demo.ipa",
  "issues": [
    {
      "category": "Networking",
      "details": "Details.",
      "evidence": [
        "NSAllowsArbitraryLoads = true__QZV_SRC__file=Info.plist|note=NSAppTransportSecurity"
      ],
      "id": "A1B2C3D4-E5F6-4708-890A-1B2C3D4E5F01",
      "issueCode": "ats_arbitrary_loads",
      "issueParameters": [
        "NSAllowsArbitraryLoads"
      ],
      "recommendation": "Fix it.",
      "severity": "critical",
      "summary": "Summary.",
      "title": "ATS disabled"
    },
    {
      "category": "General",
      "details": "",
      "evidence": [],
      "id": "A1B2C3D4-E5F6-4708-890A-1B2C3D4E5F02",
      "issueParameters": [],
      "recommendation": "",
      "severity": "info",
      "summary": "",
      "title": "Note"
    }
  ],
  "riskScore": 25,
  "scannedAt": "2025-03-01T09:30:00Z",
  "summary": {
    "criticalCount": 1,
    "infoCount": 1,
    "warningCount": 0
  }
})";
    EXPECT_EQ(encodeReport(smallReport()), expected);
}

TEST(ReportJson, EmptyReportHasEmptyIssuesAndZeroSummary)
{
    const std::string expected = R"({
  "appPath": "",
  "inputPath": "",
  "issues": [],
  "riskScore": 0,
  "scannedAt": "1970-01-01T00:00:00Z",
  "summary": {
    "criticalCount": 0,
    "infoCount": 0,
    "warningCount": 0
  }
})";
    EXPECT_EQ(encodeReport(ScanReport{}), expected);
    EXPECT_EQ(decodeReport(expected), ScanReport{});
}

TEST(ReportJson, SlashesAreEscapedAndReadBackUnchanged)
{
    ScanReport report = smallReport();
    report.issues[1].details = R"(a\/b)"; // a literal backslash before a slash
    const std::string text = encodeReport(report);
    EXPECT_NE(text.find(R"("appPath": "\/tmp\/x\/App.app")"), std::string::npos);
    EXPECT_NE(text.find(R"("details": "a\\\/b")"), std::string::npos);
    for (auto at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1)) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(text[at - 1], '\\') << "bare slash at " << at;
    }

    const json plain = json::parse(text);
    EXPECT_EQ(plain["appPath"], "/tmp/x/App.app");
    EXPECT_EQ(plain["issues"][1]["details"], R"(a\/b)");
    EXPECT_EQ(decodeReport(text), report);
}

TEST(ReportJson, RoundTripKeepsEveryField)
{
    ScanReport report = smallReport();
    report.issues.push_back(ScanIssue{Uuid::random(), "", {"a", "", "c"}, "Ünïcödé \"quoted\"\ttab",
                                      Severity::warning, "Cat", "line\nbreak", "\x01 control", "é",
                                      {"x", "y__QZV_SRC__framework=F.framework"}});
    report.scannedAt = sys_days{2031y / December / 24} + 23h + 5s;
    report.riskScore = 100;
    report.summary = {1, 1, 1};
    EXPECT_EQ(decodeReport(encodeReport(report)), report);
}

TEST(ReportJson, IssueCodeAbsentIsOmittedAndNullDecodesAsAbsent)
{
    const std::string text = encodeReport(smallReport());
    json doc = json::parse(text);
    EXPECT_FALSE(doc["issues"][1].contains("issueCode"));
    EXPECT_FALSE(decodeReport(text).issues[1].issueCode.has_value());

    doc["issues"][1]["issueCode"] = nullptr;
    EXPECT_FALSE(decodeReport(doc.dump()).issues[1].issueCode.has_value());
    doc["issues"][1]["issueCode"] = "";
    EXPECT_EQ(decodeReport(doc.dump()).issues[1].issueCode, "");
}

TEST(ReportJson, DecodingFailuresNameTheKey)
{
    struct Case {
        const char* name;
        std::function<void(json&)> corrupt;
        std::vector<std::string> expectedInMessage;
    };
    const Case cases[] = {
        {"missing severity", [](json& d) { d["issues"][1].erase("severity"); }, {"issues[1].severity", "missing"}},
        {"unknown severity", [](json& d) { d["issues"][1]["severity"] = "fatal"; },
         {"issues[1].severity", "fatal"}},
        {"upper-case severity", [](json& d) { d["issues"][0]["severity"] = "Critical"; },
         {"issues[0].severity", "Critical"}},
        {"severity number", [](json& d) { d["issues"][0]["severity"] = 2; }, {"issues[0].severity", "string"}},
        {"malformed id", [](json& d) { d["issues"][0]["id"] = "A1B2C3D4E5F647088"; },
         {"issues[0].id", "UUID"}},
        {"missing id", [](json& d) { d["issues"][0].erase("id"); }, {"issues[0].id", "missing"}},
        {"issueCode number", [](json& d) { d["issues"][0]["issueCode"] = 7; }, {"issues[0].issueCode", "string"}},
        {"evidence not strings", [](json& d) { d["issues"][0]["evidence"] = json::array({"ok", 1}); },
         {"issues[0].evidence[1]", "string"}},
        {"evidence null", [](json& d) { d["issues"][0]["evidence"] = nullptr; }, {"issues[0].evidence", "array"}},
        {"missing issueParameters", [](json& d) { d["issues"][1].erase("issueParameters"); },
         {"issues[1].issueParameters", "missing"}},
        {"missing details", [](json& d) { d["issues"][1].erase("details"); }, {"issues[1].details", "missing"}},
        {"issue not object", [](json& d) { d["issues"][1] = "x"; }, {"issues[1]", "object"}},
        {"issues not array", [](json& d) { d["issues"] = json::object(); }, {"issues", "array"}},
        {"impossible date", [](json& d) { d["scannedAt"] = "2025-02-30T00:00:00Z"; },
         {"scannedAt", "2025-02-30T00:00:00Z"}},
        {"fractional date", [](json& d) { d["scannedAt"] = "2025-03-01T09:30:00.000Z"; }, {"scannedAt", "date"}},
        {"riskScore string", [](json& d) { d["riskScore"] = "25"; }, {"riskScore", "integer"}},
        {"riskScore real", [](json& d) { d["riskScore"] = 25.5; }, {"riskScore", "integer"}},
        {"riskScore too large", [](json& d) { d["riskScore"] = 18446744073709551615ull; },
         {"riskScore", "range"}},
        {"missing summary count", [](json& d) { d["summary"].erase("infoCount"); },
         {"summary.infoCount", "missing"}},
        {"summary not object", [](json& d) { d["summary"] = json::array(); }, {"summary", "object"}},
        {"missing appPath", [](json& d) { d.erase("appPath"); }, {"appPath", "missing"}},
        {"inputPath null", [](json& d) { d["inputPath"] = nullptr; }, {"inputPath", "string"}},
        {"root not object", [](json& d) { d = json::array(); }, {"report", "object"}},
    };
    const json valid = json::parse(encodeReport(smallReport()));
    for (const auto& c : cases) {
        json doc = valid;
        c.corrupt(doc);
        try {
            decodeReport(doc.dump());
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const ReportDecodingError& e) {
            for (const auto& part : c.expectedInMessage) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
                    << c.name << ": \"" << e.what() << "\" lacks \"" << part << '"';
            }
        }
    }
}

TEST(ReportJson, InvalidJsonTextGivesThePosition)
{
    const char* cases[] = {"", "{", "{\"appPath\": }", "[1,]", "{} trailing", "\"\xFF\""};
    for (const char* text : cases) {
        try {
            decodeReport(text);
            ADD_FAILURE() << "decoded " << text;
        } catch (const ReportDecodingError& e) {
            EXPECT_NE(std::string(e.what()).find("line 1, column"), std::string::npos) << e.what();
        }
    }
}

TEST(ReportJson, BytesThatAreNotUtf8AreReplacedInsteadOfFailingTheExport)
{
    ScanReport report = smallReport();
    report.issues[0].evidence = {"a\xFF" "b"};
    const ScanReport decoded = decodeReport(encodeReport(report));
    EXPECT_EQ(decoded.issues[0].evidence, std::vector<std::string>{"a\xEF\xBF\xBD" "b"});
}

TEST(ReportJson, UnknownKeysAreIgnoredAndLowerCaseIdsAccepted)
{
    json doc = json::parse(encodeReport(smallReport()));
    doc["extra"] = 1;
    doc["issues"][0]["id"] = "a1b2c3d4-e5f6-4708-890a-1b2c3d4e5f01";
    EXPECT_EQ(decodeReport(doc.dump()), smallReport());
}

} // namespace
} // namespace korvane
