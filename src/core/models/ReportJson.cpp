#include "core/models/ReportJson.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace korvane {

// nlohmann's default object is a std::map ordered by std::less<>, which is
// exactly the byte-wise key order the report promises.
using Json = nlohmann::json;
static_assert(std::is_same_v<Json::object_comparator_t, std::less<>>);

namespace {

Json encodeIssue(const ScanIssue& issue)
{
    Json object = {
        {"category", issue.category},
        {"details", issue.details},
        {"evidence", issue.evidence},
        {"id", issue.id.text()},
        {"issueParameters", issue.issueParameters},
        {"recommendation", issue.recommendation},
        {"severity", std::string(rawValue(issue.severity))},
        {"summary", issue.summary},
        {"title", issue.title},
    };
    if (issue.issueCode) object["issueCode"] = *issue.issueCode;
    return object;
}

// Walks a parsed document, carrying the key path for error messages.
class Reader {
public:
    Reader(const Json& value, std::string path) : value_(value), path_(std::move(path)) {}

    Reader member(const char* key) const
    {
        requireType(Json::value_t::object, "an object");
        const std::string childPath = path_.empty() ? key : path_ + "." + key;
        const auto it = value_.find(key);
        if (it == value_.end()) throw ReportDecodingError(childPath + ": missing key");
        return Reader(*it, childPath);
    }

    bool hasNonNullMember(const char* key) const
    {
        requireType(Json::value_t::object, "an object");
        const auto it = value_.find(key);
        return it != value_.end() && !it->is_null();
    }

    std::string string() const
    {
        requireType(Json::value_t::string, "a string");
        return value_.get<std::string>();
    }

    std::int64_t integer() const
    {
        if (!value_.is_number_integer()) fail("expected an integer, found " + describe(value_));
        if (value_.is_number_unsigned() &&
            value_.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail("integer out of range");
        }
        return value_.get<std::int64_t>();
    }

    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        forEach([&](const Reader& item) { out.push_back(item.string()); });
        return out;
    }

    template <class F>
    void forEach(F&& visit) const
    {
        requireType(Json::value_t::array, "an array");
        for (std::size_t i = 0; i < value_.size(); ++i) {
            visit(Reader(value_[i], path_ + "[" + std::to_string(i) + "]"));
        }
    }

    Uuid uuid() const
    {
        const std::string text = string();
        auto id = Uuid::parse(text);
        if (!id) fail("malformed UUID \"" + text + "\"");
        return *id;
    }

    Timestamp date() const
    {
        const std::string text = string();
        auto date = parseIsoDate(text);
        if (!date) fail("malformed date \"" + text + "\" (expected YYYY-MM-DDThh:mm:ssZ)");
        return *date;
    }

    Severity severity() const
    {
        const std::string text = string();
        auto severity = severityFromRawValue(text);
        if (!severity) fail("unknown severity \"" + text + "\" (expected info, warning or critical)");
        return *severity;
    }

private:
    static std::string describe(const Json& value)
    {
        if (value.is_number_float()) return "a non-integer number";
        return value.type_name();
    }

    void requireType(Json::value_t type, const char* expected) const
    {
        if (value_.type() != type) fail(std::string("expected ") + expected + ", found " + describe(value_));
    }

    [[noreturn]] void fail(const std::string& reason) const
    {
        throw ReportDecodingError((path_.empty() ? std::string("report") : path_) + ": " + reason);
    }

    const Json& value_;
    std::string path_;
};

ScanIssue decodeIssue(const Reader& in)
{
    ScanIssue issue;
    issue.id = in.member("id").uuid();
    if (in.hasNonNullMember("issueCode")) issue.issueCode = in.member("issueCode").string();
    issue.issueParameters = in.member("issueParameters").strings();
    issue.title = in.member("title").string();
    issue.severity = in.member("severity").severity();
    issue.category = in.member("category").string();
    issue.summary = in.member("summary").string();
    issue.details = in.member("details").string();
    issue.recommendation = in.member("recommendation").string();
    issue.evidence = in.member("evidence").strings();
    return issue;
}

} // namespace

std::string encodeReport(const ScanReport& report)
{
    Json issues = Json::array();
    for (const auto& issue : report.issues) issues.push_back(encodeIssue(issue));
    const Json document = {
        {"appPath", report.appPath},
        {"inputPath", report.inputPath},
        {"issues", std::move(issues)},
        {"riskScore", report.riskScore},
        {"scannedAt", formatIsoDate(report.scannedAt)},
        {"summary",
         {
             {"criticalCount", report.summary.criticalCount},
             {"infoCount", report.summary.infoCount},
             {"warningCount", report.summary.warningCount},
         }},
    };
    // Bytes that are not UTF-8 (text lifted from binaries) become U+FFFD
    // instead of failing the export.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);

    // Outside strings JSON text has no slash, so every slash here is inside a
    // string and may take its escaped form.
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

ScanReport decodeReport(std::string_view json)
{
    Json document;
    try {
        document = Json::parse(json.begin(), json.end());
    } catch (const Json::parse_error& e) {
        throw ReportDecodingError(std::string("invalid JSON: ") + e.what());
    }
    const Reader in(document, "");
    ScanReport report;
    report.scannedAt = in.member("scannedAt").date();
    report.inputPath = in.member("inputPath").string();
    report.appPath = in.member("appPath").string();
    report.riskScore = in.member("riskScore").integer();
    const Reader summary = in.member("summary");
    report.summary.criticalCount = summary.member("criticalCount").integer();
    report.summary.warningCount = summary.member("warningCount").integer();
    report.summary.infoCount = summary.member("infoCount").integer();
    in.member("issues").forEach([&](const Reader& item) { report.issues.push_back(decodeIssue(item)); });
    return report;
}

} // namespace korvane
