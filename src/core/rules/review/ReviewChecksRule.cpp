/*
 * Runs the App Review guideline checks over an app bundle and returns at most one issue per check
 * code. evaluate first gathers one Hits per code unit and per searched resource: the first line
 * holding each searched text, plus, for binaries, their symbol references. Each check then matches
 * guideline data lists against those Hits, Info.plist, entitlements, the Frameworks folder or the
 * app's localized strings. reviewIssue builds the finding from the check's stored facts. The
 * project file's answers in context_ raise, lower or suppress the checks that depend on them.
 * ReviewStrings runs the same line search over a binary's strings output.
 */
#include "core/rules/review/ReviewChecksRule.h"

#include "core/rules/RuleSupport.h"
#include "core/rules/review/ReviewGuidelineData.h"
#include "core/rules/signing/SignedBundles.h"
#include "core/rules/support/CodeUnits.h"
#include "core/rules/support/ExtendedIssues.h"
#include "core/bundle/ContainedFiles.h"
#include "core/bundle/PathNames.h"
#include "core/evidence/EvidenceCodec.h"
#include "core/text/FoldedTextSearch.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unordered_set>
#include <utility>

namespace korvane {

namespace fs = std::filesystem;
namespace data = ReviewGuidelineData;

namespace {

// Resources and localized files larger than this (32 MiB) are skipped rather than read into
// memory.
constexpr std::uintmax_t largestResource = 32u << 20;
// Quoted evidence is cut to this many bytes, with "..." added when the line was longer.
constexpr std::size_t quotedLength = 120;

// Lower-cases byte by byte; the unsigned char cast keeps bytes above 127 from being passed as
// negative values.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A 130-byte line becomes its first 120 bytes plus "...", while a 120-byte line stays whole. The
// result is neutralized before it goes into evidence.
std::string shortened(std::string_view line)
{
    std::string text(line.substr(0, quotedLength));
    if (line.size() > quotedLength) text += "...";
    return EvidenceCodec::neutralized(text);
}

// What one binary or resource holds that the checks ask about: for each
// searched text, the first line that has it.
struct Hits {
    std::string source;                       // evidence source
    std::string name;                         // framework or file name
    std::string module;                       // the framework's name without extension
    bool mainExecutable = false;
    bool binary = false;                      // a code unit, not a resource
    // Shared, so the binary's references stay alive as long as its Hits. It is null for resources,
    // which makes every symbol test false for them.
    std::shared_ptr<const BinaryReferences> refs; // binaries only
    // The key is the needle and the value is the first line that held it. std::less<> lets lookups
    // take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> found; // needle -> line
};

// False for resources, whose refs is null.
bool hasSymbol(const Hits& hits, std::string_view symbol)
{
    return hits.refs && hits.refs->references(std::string(symbol));
}

const std::unordered_set<std::string_view>& exactNames()
{
    // Built once, on first use, from every data list that must match a whole line exactly. The
    // views point into the data lists' strings, which must outlive this static set.
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> set;
        for (const auto* list : {&data::hotPatchNames(), &data::codePushNames(), &data::nonPublicClasses(),
                                 &data::kidsTrackingNames()}) {
            set.insert(list->begin(), list->end());
        }
        for (std::string_view symbol : data::hotPatchSymbols()) set.insert(symbol);
        set.insert(data::rolloutNames().begin(), data::rolloutNames().end());
        for (const auto& library : data::keepAliveLibraries()) {
            set.insert(library.classNames.begin(), library.classNames.end());
        }
        for (std::string_view name : {data::clinicalRecordClass, data::workoutSessionClass, data::homeManagerClass}) {
            set.insert(name);
        }
        return set;
    }();
    return names;
}

// The case-insensitive texts, lower case.
std::vector<std::string_view> foldedNeedles()
{
    // The order here fixes the index of each needle in FoldedTextSearch's positions and in
    // caseInsensitiveTexts.
    std::vector<std::string_view> needles = data::privateSettingsUrls();
    needles.push_back(data::itmsServices);
    return needles;
}

// The shortest and longest exact name, to pass over most lines unhashed.
std::pair<std::size_t, std::size_t> exactNameLengths()
{
    // Computed once from the exact-name set and reused on every line filter.
    static const std::pair<std::size_t, std::size_t> lengths = lengthRange(exactNames());
    return lengths;
}

// Every needle's first line in a text of lines (a trailing carriage return
// is not part of a line). A case-insensitive needle holds no line break, so
// its first occurrence in the whole text lies in the first line that has it.
// `first`, when given, holds where each case-insensitive needle first
// occurs (found by the caller's own pass over the text).
void searchLines(std::string_view text, Hits& hits, bool exact, const std::vector<std::size_t>* first = nullptr)
{
    // Static, so the search over the folded needles is built only once; positions[i] always refers
    // to folded[i].
    static const std::vector<std::string_view> folded = foldedNeedles();
    static const FoldedTextSearch search(folded);
    const auto lineAround = [&](std::size_t at) {
        // rfind from the hit finds the newline before it. On the first line it returns npos, so
        // the line starts at 0. On the last line find returns npos, and substr clamps that to the
        // text's end.
        const std::size_t begin = text.rfind('\n', at);
        const std::size_t from = begin == std::string_view::npos ? 0 : begin + 1;
        std::string_view line = text.substr(from, text.find('\n', at) - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    // A caller that already ran the folded search over this text passes its positions, which
    // avoids a second pass. They must follow the foldedNeedles order.
    const std::vector<std::size_t> positions = first ? *first : search.firstPositions(text);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        // A needle that already has a line keeps it, so only the first line recorded for each
        // needle survives.
        if (positions[i] == std::string_view::npos || hits.found.contains(folded[i])) continue;
        hits.found.emplace(std::string(folded[i]), std::string(lineAround(positions[i])));
    }
    // Resources stop here. The whole-line exact names are only searched in strings output, where
    // each string sits on its own line.
    if (!exact) return;
    const auto [shortest, longest] = exactNameLengths();
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // end + 1 also drops the newline. A last line without a newline consumes the rest, which
        // ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line shorter than the shortest name or longer than the longest cannot be in the set.
        // This way most lines are never hashed.
        if (line.size() < shortest || line.size() > longest) continue;
        if (exactNames().contains(line) && !hits.found.contains(line)) {
            hits.found.emplace(std::string(line), std::string(line));
        }
    }
}

// The extension is lower-cased first, so "App.JS" counts as a JavaScript resource.
bool isCodeResource(const fs::path& path)
{
    const std::string ext = lower(path.extension().string());
    return ext == ".js" || ext == ".jsbundle" || ext == ".html" || ext == ".htm" || ext == ".plist";
}

// The binaries' hits (one pass over each strings output) and those of the
// resources that carry code or URL lists (JavaScript bundles, HTML, plists).
std::vector<Hits> collect(const ScanContext& context, const std::vector<CodeUnit>& units)
{
    std::vector<Hits> all;
    for (const CodeUnit& unit : units) {
        auto refs = CodeUnits::references(unit.target, context);
        Hits hits;
        hits.source = unit.target.sourceLabel();
        // Uses dependencyName when it is set, otherwise the file name. module drops the extension,
        // so "Foo.framework" gives "Foo".
        hits.name = unit.target.dependencyName.value_or(unit.target.url.filename().string());
        hits.module = fs::path(hits.name).stem().string();
        hits.mainExecutable = unit.kind == CodeUnit::Kind::app;
        hits.binary = true;
        // Binaries reuse the reviewHits already computed on their strings output. Without strings
        // output, found stays empty and only symbol checks can match them.
        if (refs->strings) hits.found = refs->strings->reviewHits;
        hits.refs = std::move(refs);
        all.push_back(std::move(hits));
    }
    std::vector<fs::path> resources;
    std::error_code ec;
    // skip_permission_denied and the error_code overloads make an unreadable folder skip or end
    // the walk instead of throwing.
    for (fs::recursive_directory_iterator it(context.appURL, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        // Symlinks are skipped, so a link cannot pull in a file from outside the bundle.
        if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
        if (!isCodeResource(it->path())) continue;
        // A size that cannot be read skips the file, just like an oversized one.
        if (it->file_size(statusError) > largestResource || statusError) continue;
        resources.push_back(it->path());
    }
    // Sorting fixes the order of resource Hits, and so the evidence order and the first trigger,
    // across runs.
    std::sort(resources.begin(), resources.end());
    for (const fs::path& path : resources) {
        // Each path goes through ContainedFiles::regularFile before it is opened; a path it
        // rejects is not read.
        if (!ContainedFiles::regularFile(context.appURL, path)) continue;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        Hits hits;
        const std::string relative = path.lexically_relative(context.appURL).generic_string();
        hits.source = EvidenceCodec::makeSource(relative, std::nullopt, std::nullopt);
        hits.name = relative;
        std::string content = text.str();
        // Binary plists and minified bundles: split on NUL and quote marks too.
        std::replace_if(content.begin(), content.end(), [](char c) { return c == '\0' || c == '"' || c == '\''; },
                        '\n');
        // exact is false here, so resources are only searched for the case-insensitive texts.
        // After the replacement, a"b is searched as two lines, a and b.
        searchLines(content, hits, false);
        // Resources with no hit add nothing to all, so later loops only see binaries and matching
        // resources.
        if (!hits.found.empty()) all.push_back(std::move(hits));
    }
    return all;
}

ScanIssue reviewIssue(std::string_view code, const std::string& trigger, std::vector<std::string> evidence,
                      std::optional<Severity> severity = std::nullopt, std::string extraDetails = {})
{
    // The check's facts are looked up by its code. They supply the guideline, App Review's quote,
    // the "fine when" text, the title, the advice and the default severity.
    const ReviewCheckFacts& facts = data::check(code);
    std::string details = "Guideline " + std::string(facts.guideline) + ". App Review has written: \"" +
                          std::string(facts.appReviewSays) + "\" Triggered by " + trigger + ". Fine when: " +
                          std::string(facts.fineWhen);
    // Only facts whose confidence is exactly "inferred" get this sentence.
    if (facts.confidence == "inferred") details += " The link from this evidence to a rejection is inferred.";
    if (!extraDetails.empty()) details += " " + extraDetails;
    // Sorting and removing duplicates makes evidence order independent of scan order, and two
    // identical lines from one source count once.
    std::sort(evidence.begin(), evidence.end());
    evidence.erase(std::unique(evidence.begin(), evidence.end()), evidence.end());
    return extendedIssue(std::string(code), severity.value_or(facts.severity), std::string(facts.title),
                         "Guideline " + std::string(facts.guideline) + ": " + std::string(facts.title) + " (" +
                             trigger + ").",
                         std::move(details), std::string(facts.whatToDo), std::move(evidence), trigger, "Review");
}

// Evidence of every hit of the needles, and the first trigger named.
struct Found {
    std::vector<std::string> evidence;
    std::string trigger;
    // A Found is true as soon as it holds any evidence. The trigger names only the first hit.
    explicit operator bool() const { return !evidence.empty(); }
};

Found findAll(const std::vector<Hits>& all, const std::vector<std::string_view>& needles, bool symbols = false)
{
    // Loops over sources first, then needles, so the trigger names the first source with any hit.
    // With symbols set, a symbol reference wins over a text hit and quotes the needle itself;
    // otherwise the recorded line is quoted.
    Found found;
    for (const Hits& hits : all) {
        for (std::string_view needle : needles) {
            std::string line;
            if (symbols && hasSymbol(hits, needle)) {
                line = std::string(needle);
            } else if (const auto it = hits.found.find(needle); it != hits.found.end()) {
                line = it->second;
            } else {
                continue;
            }
            found.evidence.push_back(EvidenceCodec::encode(shortened(line), hits.source));
            // For example, the needle x found in Foo.framework gives the trigger "\"x\" in
            // Foo.framework".
            if (found.trigger.empty()) found.trigger = "\"" + std::string(needle) + "\" in " + hits.name;
        }
    }
    return found;
}

bool enterpriseProfile(const ScanContext& context)
{
    // Reads the bundle's embedded provisioning profile as raw bytes and looks for the
    // ProvisionsAllDevices key in its embedded property list. A missing profile, or one that
    // regularFile rejects, gives false.
    const fs::path profile = context.appURL / "embedded.mobileprovision";
    if (!ContainedFiles::regularFile(context.appURL, profile)) return false;
    std::ifstream in(profile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str().find("<key>ProvisionsAllDevices</key>") != std::string::npos;
}

std::vector<std::string> stringArray(const PlistDictionary& info, const std::string& key)
{
    // A missing key or a value that is not an array gives an empty list, and elements that are not
    // strings are skipped.
    std::vector<std::string> values;
    const auto it = info.find(key);
    if (it == info.end()) return values;
    if (const PlistArray* array = it->second.asArray()) {
        for (const PlistValue& value : *array) {
            if (const std::string* text = value.asString()) values.push_back(*text);
        }
    }
    return values;
}

bool referencedAnywhere(const std::vector<Hits>& all, const std::vector<std::string_view>& symbols)
{
    // True when any binary references any of the symbols. Resources never count, because they have
    // no refs.
    return std::any_of(all.begin(), all.end(), [&](const Hits& hits) {
        return std::any_of(symbols.begin(), symbols.end(),
                           [&](std::string_view s) { return hasSymbol(hits, s); });
    });
}

std::string trimmedLower(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n.!");
    return lower(text.substr(first, last == std::string::npos ? std::string::npos : last - first + 1));
}

// Placeholder texts anywhere in the string, generic ones as the whole text.
bool isPlaceholderPurpose(const std::string& value)
{
    const std::string text = trimmedLower(value);
    if (text.empty()) return false; // empty keys are the upload checks' business
    const auto& placeholders = data::placeholderPurposeTexts();
    for (std::string_view p : placeholders) {
        if (p == "todo" || p == "tbd") {
            if (text == p || text.starts_with(std::string(p) + " ") || text.starts_with(std::string(p) + ":")) return true;
        } else if (text.find(p) != std::string::npos) {
            return true;
        }
    }
    const auto& generic = data::genericPurposeTexts();
    // A generic text must equal the whole trimmed, lower-cased value.
    if (std::find(generic.begin(), generic.end(), text) != generic.end()) return true;
    // A sentence that only names the resource ("This app needs access to
    // your camera") and says nothing of what for.
    static const std::regex restating{std::string(data::resourceOnlyPattern())};
    // regex_match needs the pattern to cover the whole text, not just a part of it.
    return std::regex_match(text, restating);
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A localized resource's text for searching: the zero bytes of UTF-16 (and of
// binary property lists' UTF-16 strings) dropped, ASCII letters lower-cased.
std::string searchable(std::string text)
{
    // Dropping every zero byte turns UTF-16 text made of ASCII letters into plain ASCII for the
    // byte searches below.
    std::erase(text, '\0');
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isWordByte(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool containsWord(std::string_view text, std::string_view word)
{
    // Tries each occurrence, moving on by one byte, until one has a non-word byte or the text's
    // edge on both sides. So "ios" is found in "for ios." but not in "biosphere".
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end]))) return true;
    }
    return false;
}

// The app's own localized strings: *.strings and *.stringsdict in the
// *.lproj folders at its top (resources of third-party bundles are left out).
struct LocalizedFile {
    fs::path path;
    std::string relative;
    std::string text;  // searchable()
};

std::vector<LocalizedFile> localizedFiles(const ScanContext& context)
{
    // Only the top-level *.lproj folders of the app are read. symlink_status reports a link
    // itself, so a symlinked .lproj is skipped.
    std::vector<LocalizedFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(context.appURL, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->path().extension() != ".lproj" || !fs::is_directory(fs::symlink_status(it->path(), statusError))) continue;
        std::error_code inner;
        for (fs::directory_iterator f(it->path(), inner), fend; !inner && f != fend; f.increment(inner)) {
            const std::string ext = f->path().extension().string();
            if (ext != ".strings" && ext != ".stringsdict") continue;
            if (!ContainedFiles::regularFile(context.appURL, f->path())) continue;
            std::error_code sizeError;
            // An oversized file, or one whose size cannot be read, is left out.
            if (fs::file_size(f->path(), sizeError) > largestResource || sizeError) continue;
            files.push_back({f->path(), f->path().lexically_relative(context.appURL).generic_string(),
                             searchable(fileText(f->path()))});
        }
    }
    // Sorted by relative path, so the evidence order and the first trigger stay the same across
    // runs.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.relative < b.relative; });
    return files;
}

// The frameworks in the app's Frameworks folder (static ones too, which
// carry no binary the code checks read), by name, sorted.
std::vector<std::string> embeddedFrameworks(const ScanContext& context)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Names come from folder stems, so "Frameworks/Foo.framework" gives "Foo". A framework is seen
    // even if it has no code unit.
    for (fs::directory_iterator it(context.appURL / "Frameworks", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->path().extension() != ".framework" || !fs::is_directory(fs::symlink_status(it->path(), statusError))) {
            continue;
        }
        names.push_back(it->path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first file inside the app whose path (relative, '/'-separated)
// contains `folder`; links are not followed.
std::optional<std::string> fileUnder(const ScanContext& context, std::string_view folder)
{
    std::error_code ec;
    // folder is matched as a substring of the relative path, so it can match anywhere in it. The
    // walk's own order decides which file comes first.
    for (fs::recursive_directory_iterator it(context.appURL, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
        const std::string relative = it->path().lexically_relative(context.appURL).generic_string();
        if (relative.find(folder) != std::string::npos) return relative;
    }
    return std::nullopt;
}

bool references(const Hits& hits, std::string_view symbol)
{
    return hasSymbol(hits, symbol);
}

} // namespace

const std::vector<std::string_view>& ReviewStrings::caseInsensitiveTexts()
{
    // Lists the folded needles in the order that search's positions must follow, so a caller's own
    // FoldedTextSearch pass lines up with them.
    static const std::vector<std::string_view> texts = foldedNeedles();
    return texts;
}

std::map<std::string, std::string, std::less<>> ReviewStrings::search(std::string_view stringsOutput)
{
    // Runs both the case-insensitive search and the exact whole-line search over strings output,
    // and returns the needle-to-first-line map.
    Hits hits;
    searchLines(stringsOutput, hits, true);
    return std::move(hits.found);
}

std::map<std::string, std::string, std::less<>> ReviewStrings::search(std::string_view stringsOutput,
                                                                      const std::vector<std::size_t>& firstPositions)
{
    // The same search, reusing the first positions the caller found. They need one entry per
    // caseInsensitiveTexts() element, in that order.
    Hits hits;
    searchLines(stringsOutput, hits, true, &firstPositions);
    return std::move(hits.found);
}

std::vector<ScanIssue> ReviewChecksRule::evaluate(const ScanContext& context) const
{
    std::vector<ScanIssue> issues;
    // Code units are found first, because collect reads each unit's references and strings hits.
    // Every check below shares this one collected list.
    const std::vector<CodeUnit> units = CodeUnits::discover(context);
    const std::vector<Hits> all = collect(context, units);
    const PlistDictionary& info = context.infoPlist;

    // RG01
    if (Found f = findAll(all, data::privateSettingsUrls())) {
        issues.push_back(reviewIssue("review_private_settings_url", f.trigger, std::move(f.evidence)));
    }
    // RG02: an enterprise profile installs with itms-services on purpose.
    const bool enterprise = context_.distribution == AppContext::Distribution::enterprise;
    // Skipped when the project file says enterprise distribution, or when the bundle's own profile
    // provisions all devices.
    if (Found f = findAll(all, {data::itmsServices}); f && !enterprise && !enterpriseProfile(context)) {
        issues.push_back(reviewIssue("review_itms_services", f.trigger, std::move(f.evidence)));
    }
    // RG03: only a Kids Category app is affected; asked, never asserted.
    // Of the severity given when the project file says Kids Category, an
    // info question when it does not say.
    const auto kidsCategoryIssue = [&](std::string_view code, Found& f, Severity whenKids, std::string_view becomes) {
        // Only an explicit true counts. If the answer is unset, the facts' default severity is
        // kept and the note says how to set it.
        const bool kids = context_.kidsCategory == true;
        return reviewIssue(code, f.trigger, std::move(f.evidence), kids ? std::optional(whenKids) : std::nullopt,
                           kids ? std::string("korvane.toml says the app is in the Kids Category.")
                                : "Setting kids_category = true in korvane.toml makes this " + std::string(becomes) +
                                      "; false turns it off.");
    };
    {
        Found f = findAll(all, data::kidsTrackingNames());
        for (const Hits& hits : all) {
            // References to these two classes count as tracking evidence beside the name list.
            for (const std::string& symbol : {std::string("_OBJC_CLASS_$_ASIdentifierManager"),
                                              std::string("_OBJC_CLASS_$_ATTrackingManager")}) {
                if (!hasSymbol(hits, symbol)) continue;
                f.evidence.push_back(EvidenceCodec::encode(symbol, hits.source));
                if (f.trigger.empty()) f.trigger = symbol + " in " + hits.name;
            }
        }
        // Declaring a tracking purpose string is evidence too, even without any code reference.
        if (info.contains("NSUserTrackingUsageDescription")) {
            f.evidence.push_back(EvidenceCodec::encode("NSUserTrackingUsageDescription", "file=Info.plist"));
            if (f.trigger.empty()) f.trigger = "NSUserTrackingUsageDescription in Info.plist";
        }
        // kids_category = false turns the check off, while an unset answer still reports it.
        if (f && context_.kidsCategory != false) {
            issues.push_back(kidsCategoryIssue("review_kids_category_tracking", f, Severity::critical,
                                               "a critical finding"));
        }
    }
    // RG03 (d): analytics and ad SDKs by framework name. The name alone is
    // no proof (kid-safe builds exist), so a warning at most; the Facebook
    // core kit beside its login kit is a login dependency.
    if (context_.kidsCategory != false) {
        // Reads the Frameworks folder directly rather than the code units, so static frameworks
        // count too.
        const std::vector<std::string> frameworks = embeddedFrameworks(context);
        const bool facebookLogin =
            std::find(frameworks.begin(), frameworks.end(), data::facebookLoginKit) != frameworks.end();
        const auto& listed = data::kidsAnalyticsFrameworks();
        Found f;
        for (const std::string& name : frameworks) {
            if (std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
            if (name == data::facebookCoreKit && facebookLogin) continue;
            const std::string relative = "Frameworks/" + name + ".framework";
            f.evidence.push_back(EvidenceCodec::encode("framework " + name,
                                                       EvidenceCodec::makeSource(relative, std::nullopt, std::nullopt)));
            if (f.trigger.empty()) f.trigger = "framework " + name + ".framework";
        }
        if (f) issues.push_back(kidsCategoryIssue("review_kids_category_sdk", f, Severity::warning, "a warning"));
    }
    // RG04
    {
        // Three kinds of evidence feed the engine finding: engine names found as text, engine
        // symbols, and an engine script file.
        Found engine = findAll(all, data::hotPatchNames());
        Found symbols = findAll(all, data::hotPatchSymbols(), true);
        engine.evidence.insert(engine.evidence.end(), symbols.evidence.begin(), symbols.evidence.end());
        if (engine.trigger.empty()) engine.trigger = symbols.trigger;
        // JSPatch also ships its script as a resource.
        std::error_code ec;
        // Any file with this name anywhere in the bundle counts, whether or not its text matched
        // any needle.
        for (fs::recursive_directory_iterator it(context.appURL, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            if (it->path().filename() == "JSPatch.js") {
                const std::string relative = it->path().lexically_relative(context.appURL).generic_string();
                engine.evidence.push_back(EvidenceCodec::encode(
                    "JSPatch.js", EvidenceCodec::makeSource(relative, std::nullopt, std::nullopt)));
                if (engine.trigger.empty()) engine.trigger = "JSPatch.js at " + relative;
            }
        }
        // Rollout: App Review's messages did not quote its names, which come
        // from the SDK's headers, so alone it is a warning.
        Found rollout = findAll(all, data::rolloutNames());
        Found rolloutSymbols = findAll(all, data::rolloutSymbols(), true);
        rollout.evidence.insert(rollout.evidence.end(), rolloutSymbols.evidence.begin(), rolloutSymbols.evidence.end());
        if (rollout.trigger.empty()) rollout.trigger = rolloutSymbols.trigger;
        for (const Hits& hits : all) {
            // Only a binary other than the main executable, whose module equals the data's
            // framework name, counts as that framework.
            if (!hits.binary || hits.mainExecutable || hits.module != data::rolloutFramework) {
                continue;
            }
            rollout.evidence.push_back(EvidenceCodec::encode("framework " + hits.name, hits.source));
            if (rollout.trigger.empty()) rollout.trigger = "framework " + hits.name;
        }
        // When a real engine hit exists, rollout evidence is added to it at the default severity.
        // Rollout alone is reported as a warning with a note.
        if (engine) {
            engine.evidence.insert(engine.evidence.end(), rollout.evidence.begin(), rollout.evidence.end());
            issues.push_back(reviewIssue("review_hot_patch_engine", engine.trigger, std::move(engine.evidence)));
        } else if (rollout) {
            issues.push_back(reviewIssue("review_hot_patch_engine", rollout.trigger, std::move(rollout.evidence),
                                         Severity::warning,
                                         "The Rollout SDK's class names are read from its headers; App Review's "
                                         "messages named the SDK, not these names."));
        }
        // A separate code from the engine finding, so both can be reported for the same bundle.
        if (Found f = findAll(all, data::codePushNames())) {
            issues.push_back(reviewIssue("review_js_bundle_updater", f.trigger, std::move(f.evidence)));
        }
    }
    // RG05: a declared mode with nothing in any binary that could use it.
    {
        std::vector<std::string> evidence;
        std::string trigger;
        // Each declared mode whose use entry has no referenced symbol gives one line, which names
        // the entry's first symbol.
        const std::vector<std::string> modes = stringArray(info, "UIBackgroundModes");
        for (const auto& use : data::backgroundModeUses()) {
            // Modes that are not declared are skipped. A declared mode without a use entry in the
            // data is never checked.
            if (std::find(modes.begin(), modes.end(), use.mode) == modes.end()) continue;
            if (referencedAnywhere(all, use.symbols)) continue;
            evidence.push_back(EvidenceCodec::encode("UIBackgroundModes " + std::string(use.mode) +
                                                         ": no binary references " + std::string(use.symbols.front()),
                                                     "file=Info.plist"));
            if (trigger.empty()) trigger = "UIBackgroundModes \"" + std::string(use.mode) + "\" in Info.plist";
        }
        if (!evidence.empty()) {
            issues.push_back(reviewIssue("review_background_mode_unused", trigger, std::move(evidence)));
        }
    }
    // RG05: a mode whose only use is a keep-alive library's: its class (or
    // its web part, compiled into the app's executable) is there, and no
    // binary references the mode's APIs beyond what the library itself uses.
    {
        std::vector<std::string> evidence;
        std::string trigger;
        const std::vector<std::string> modes = stringArray(info, "UIBackgroundModes");
        // For each library whose mode is declared, the holder is the first binary whose text hits
        // name one of the library's classes. Failing that, if a file under one of its resource
        // folders exists, the main executable is the holder.
        for (const auto& library : data::keepAliveLibraries()) {
            if (std::find(modes.begin(), modes.end(), library.mode) == modes.end()) continue;
            const Hits* holder = nullptr;
            std::string where;
            for (const Hits& hits : all) {
                for (std::string_view name : library.classNames) {
                    // holder is set only once, so later matches leave it unchanged.
                    if (holder || !hits.binary || !hits.found.contains(name)) continue;
                    holder = &hits;
                    where = "class " + std::string(name) + " in " + hits.name;
                }
            }
            for (std::string_view folder : library.resourceFolders) {
                if (holder) break;
                const auto file = fileUnder(context, folder);
                const auto app = std::find_if(all.begin(), all.end(), [](const Hits& h) { return h.mainExecutable; });
                // Without the main executable's Hits, the folder test cannot name a holder.
                if (!file || app == all.end()) continue;
                holder = &*app;
                where = *file;
            }
            if (!holder) continue;
            const auto use = std::find_if(data::backgroundModeUses().begin(), data::backgroundModeUses().end(),
                                          [&](const auto& u) { return u.mode == library.mode; });
            // A mode that nothing references belongs to the unused-mode check above, so it is not
            // reported a second time here.
            if (use == data::backgroundModeUses().end() || !referencedAnywhere(all, use->symbols)) continue; // unused mode
            // Any of the library's feature symbols means the app itself uses the mode.
            bool otherUse = referencedAnywhere(all, library.featureSymbols);
            for (const Hits& hits : all) {
                for (std::string_view symbol : use->symbols) {
                    const bool own = std::find(library.ownSymbols.begin(), library.ownSymbols.end(), symbol) !=
                                     library.ownSymbols.end();
                    // A use symbol counts as another use when a different binary references it, or
                    // when the holder references a symbol that is not one of the library's own.
                    if (references(hits, symbol) && (&hits != holder || !own)) otherUse = true;
                }
            }
            if (otherUse) continue;
            // where can be a class and binary name or a file path; it is shortened before quoting.
            evidence.push_back(EvidenceCodec::encode("UIBackgroundModes " + std::string(library.mode) + ": only " +
                                                         std::string(library.name) + " (" + shortened(where) + ")",
                                                     "file=Info.plist"));
            if (trigger.empty()) {
                trigger = "UIBackgroundModes \"" + std::string(library.mode) + "\" used only by " +
                          std::string(library.name);
            }
        }
        if (!evidence.empty()) {
            issues.push_back(reviewIssue("review_background_mode_keep_alive", trigger, std::move(evidence)));
        }
    }
    // RG06: HealthKit referenced by a permissions library and not by the app.
    bool healthFromLibrary = false;
    {
        bool appUsesHealth = false;
        Found f;
        for (const Hits& hits : all) {
            // A binary referencing any HealthKit symbol either gives evidence, when its module is
            // a listed permissions library, or marks the app as using HealthKit itself, which
            // silences the check.
            const bool health = std::any_of(data::healthKitSymbols().begin(), data::healthKitSymbols().end(),
                                            [&](std::string_view s) { return hasSymbol(hits, s); });
            if (!health) continue;
            const auto& libraries = data::permissionLibraries();
            if (std::find(libraries.begin(), libraries.end(), hits.module) == libraries.end()) {
                appUsesHealth = true;
                continue;
            }
            f.evidence.push_back(EvidenceCodec::encode("HealthKit (HKHealthStore) referenced", hits.source));
            if (f.trigger.empty()) f.trigger = "HealthKit referenced only by " + hits.name;
        }
        if (f && !appUsesHealth) {
            // Set only when the issue is raised, so the workout-session question leaves out the
            // same libraries.
            healthFromLibrary = true;
            issues.push_back(reviewIssue("review_healthkit_from_library", f.trigger, std::move(f.evidence)));
        }
    }
    // RG06: clinical records without the access that allows them; the class
    // name kept as a string was enough for one rejection.
    Found clinical = findAll(all, {"_OBJC_CLASS_$_HKClinicalRecord"}, true);
    // Both a class-symbol reference and the class name as text count as clinical-record evidence.
    if (Found named = findAll(all, {data::clinicalRecordClass})) {
        clinical.evidence.insert(clinical.evidence.end(), named.evidence.begin(), named.evidence.end());
        if (clinical.trigger.empty()) clinical.trigger = named.trigger;
    }
    // Entitlements come from the main executable's signature, so without an executable this check
    // stays silent.
    if (Found& f = clinical; f && context.executableURL) {
        const SigningInfo signing = SignedBundles::read(context, *context.executableURL);
        bool access = false;
        if (signing.entitlements) {
            const auto it = signing.entitlements->find("com.apple.developer.healthkit.access");
            if (it != signing.entitlements->end()) {
                // Access needs "health-records" in the entitlement's string array. The key alone,
                // or a value that is not an array, is not enough.
                const auto values = stringArray(*signing.entitlements, "com.apple.developer.healthkit.access");
                access = std::find(values.begin(), values.end(), "health-records") != values.end();
            }
        }
        if (!access) {
            issues.push_back(reviewIssue("review_health_records_without_access", f.trigger, std::move(f.evidence),
                                         std::nullopt,
                                         "The app's signature has no health-records in "
                                         "com.apple.developer.healthkit.access."));
        }
    }
    // RG06: workout sessions, asked about: whether the app has workouts is
    // the reviewer's judgement. A permissions library already reported for
    // its HealthKit code is not asked about twice.
    {
        std::vector<Hits> askable;
        const auto& libraries = data::permissionLibraries();
        for (const Hits& hits : all) {
            const bool library = std::find(libraries.begin(), libraries.end(), hits.module) != libraries.end();
            // Permissions libraries are left out only when the HealthKit-from-library issue was
            // raised. Otherwise they can still trigger this question.
            if (!(healthFromLibrary && hits.binary && library)) askable.push_back(hits);
        }
        Found f = findAll(askable, {"_OBJC_CLASS_$_HKWorkoutSession"}, true);
        if (Found named = findAll(askable, {data::workoutSessionClass})) {
            f.evidence.insert(f.evidence.end(), named.evidence.begin(), named.evidence.end());
            if (f.trigger.empty()) f.trigger = named.trigger;
        }
        if (f) issues.push_back(reviewIssue("review_workout_session_question", f.trigger, std::move(f.evidence)));
    }
    // RG06: HomeKit referenced by a permissions library and not by the app.
    {
        // Builds the class symbol by putting the Objective-C class-symbol prefix before the data's
        // class name.
        const std::string homeSymbol = "_OBJC_CLASS_$_" + std::string(data::homeManagerClass);
        const auto& libraries = data::permissionLibraries();
        bool appUsesHome = false;
        Found f;
        for (const Hits& hits : all) {
            if (!references(hits, homeSymbol) && !hits.found.contains(data::homeManagerClass)) continue;
            // The main executable always counts as the app's own use, even if its module name is
            // in the library list.
            if (hits.mainExecutable || std::find(libraries.begin(), libraries.end(), hits.module) == libraries.end()) {
                appUsesHome = true;
                continue;
            }
            f.evidence.push_back(EvidenceCodec::encode("HomeKit (HMHomeManager) referenced", hits.source));
            if (f.trigger.empty()) f.trigger = "HomeKit referenced only by " + hits.name;
        }
        if (f && !appUsesHome) issues.push_back(reviewIssue("review_homekit_question", f.trigger, std::move(f.evidence)));
    }
    // RG07: CallKit matters only for apps offered in China mainland.
    if (Found f = findAll(all, data::callKitSymbols(), true); f && context_.availableInChina() != false) {
        const bool china = context_.availableInChina() == true;
        issues.push_back(reviewIssue("review_callkit_china", f.trigger, std::move(f.evidence),
                                     china ? std::optional(Severity::warning) : std::nullopt,
                                     china ? "korvane.toml lists China mainland among the territories."
                                           : "Listing \"CN\" in territories in korvane.toml makes this a warning; "
                                             "a list without it turns it off."));
    }
    // RG08: a social login SDK and no Sign in with Apple entitlement.
    {
        Found f = findAll(all, data::loginSymbols(), true);
        for (const Hits& hits : all) {
            const auto& frameworks = data::loginFrameworks();
            // A listed login framework counts only when it is not the main executable.
            if (hits.mainExecutable || std::find(frameworks.begin(), frameworks.end(), hits.module) == frameworks.end()) continue;
            f.evidence.push_back(EvidenceCodec::encode("framework " + hits.name, hits.source));
            if (f.trigger.empty()) f.trigger = "framework " + hits.name;
        }
        if (const auto types = info.find("CFBundleURLTypes"); types != info.end() && types->second.asArray()) {
            for (const PlistValue& type : *types->second.asArray()) {
                const PlistDictionary* entry = type.asDictionary();
                if (!entry) continue;
                for (const std::string& scheme : stringArray(*entry, "CFBundleURLSchemes")) {
                    // URL schemes with this prefix in CFBundleURLTypes are login evidence too.
                    if (!scheme.starts_with("com.googleusercontent.apps.")) continue;
                    f.evidence.push_back(EvidenceCodec::encode("URL scheme " + shortened(scheme), "file=Info.plist"));
                    if (f.trigger.empty()) f.trigger = "URL scheme " + shortened(scheme) + " in Info.plist";
                }
            }
        }
        if (info.contains("GIDClientID")) {
            f.evidence.push_back(EvidenceCodec::encode("GIDClientID", "file=Info.plist"));
            if (f.trigger.empty()) f.trigger = "GIDClientID in Info.plist";
        }
        // Without the main executable, the entitlements cannot be read, so the check stays silent.
        if (f && context.executableURL) {
            const SigningInfo signing = SignedBundles::read(context, *context.executableURL);
            const bool apple = signing.entitlements &&
                               signing.entitlements->contains(std::string(data::signInWithAppleEntitlement));
            if (!apple) {
                // Both an unsigned app and a signed one without the entitlement are reported. The
                // note tells which case it is.
                std::string note = signing.hasSignature
                                       ? "The app's signature has no com.apple.developer.applesignin entitlement."
                                       : "The app is not signed, so its entitlements could not be read.";
                issues.push_back(reviewIssue("review_login_without_apple", f.trigger, std::move(f.evidence),
                                             std::nullopt, note));
            }
        }
    }
    // RG09: placeholder or empty-of-meaning purpose strings.
    {
        std::vector<std::string> evidence;
        std::string trigger;
        for (const auto& [key, value] : info) {
            // Every Info.plist key ending in "UsageDescription" is treated as a purpose string;
            // values that are not strings are skipped.
            if (!key.ends_with("UsageDescription")) continue;
            const std::string* text = value.asString();
            if (!text || !isPlaceholderPurpose(*text)) continue;
            evidence.push_back(EvidenceCodec::encode(key + " = \"" + shortened(*text) + "\"", "file=Info.plist"));
            if (trigger.empty()) trigger = key + " = \"" + shortened(*text) + "\" in Info.plist";
        }
        if (!evidence.empty()) {
            issues.push_back(reviewIssue("review_purpose_string_placeholder", trigger, std::move(evidence)));
        }
    }
    // RG09, localizations: an InfoPlist.strings that translates some keys
    // and not the purpose strings.
    {
        std::vector<std::string> evidence;
        std::string trigger;
        std::vector<std::string> purposeKeys;
        // Purpose strings that are empty or only whitespace are not expected in translations.
        for (const auto& [key, value] : info) {
            const std::string* text = value.asString();
            if (key.ends_with("UsageDescription") && text && !trimmedLower(*text).empty()) purposeKeys.push_back(key);
        }
        for (const LocalizedFile& file : localizedFiles(context)) {
            // Only InfoPlist.strings files are checked, and Base.lproj is skipped.
            if (file.path.filename() != "InfoPlist.strings" || file.path.parent_path().filename() == "Base.lproj") continue;
            // Searches the raw text with zero bytes removed but case kept, because Info.plist keys
            // are matched exactly.
            const std::string raw = [&] { std::string t = fileText(file.path); std::erase(t, '\0'); return t; }();
            for (const std::string& key : purposeKeys) {
                // The key's name appearing anywhere in the file counts as translated.
                if (raw.find(key) != std::string::npos) continue;
                evidence.push_back(EvidenceCodec::encode(key + " not translated",
                                                         EvidenceCodec::makeSource(file.relative, std::nullopt, std::nullopt)));
                if (trigger.empty()) trigger = key + " missing from " + file.relative;
            }
        }
        if (!evidence.empty()) {
            issues.push_back(reviewIssue("review_purpose_string_not_localized", trigger, std::move(evidence)));
        }
    }
    // RG10
    {
        Found f = findAll(all, data::nonPublicSymbols(), true);
        Found classes = findAll(all, data::nonPublicClasses());
        f.evidence.insert(f.evidence.end(), classes.evidence.begin(), classes.evidence.end());
        if (f.trigger.empty()) f.trigger = classes.trigger;
        if (f) issues.push_back(reviewIssue("review_nonpublic_symbol", f.trigger, std::move(f.evidence)));
    }
    // RG11: App Tracking Transparency used by an SDK, never by the app.
    if (context_.kidsCategory != true) {
        const auto usesAtt = [](const Hits& hits) {
            return hasSymbol(hits, "_OBJC_CLASS_$_ATTrackingManager") ||
                   hits.found.contains(std::string_view("ATTrackingManager"));
        };
        // The app counts as using App Tracking Transparency when its main executable references
        // the class or names it as text.
        const bool app = std::any_of(all.begin(), all.end(), [&](const Hits& h) { return h.mainExecutable && usesAtt(h); });
        Found f;
        for (const Hits& hits : all) {
            // Binaries whose source is labelled as the main executable are excluded too, as are
            // SDKs that do not use it.
            if (hits.mainExecutable || hits.source.find("note=Main Executable") != std::string::npos || !usesAtt(hits)) continue;
            if (hits.name.find('/') != std::string::npos && !hits.name.ends_with(".framework")) continue; // resources
            f.evidence.push_back(EvidenceCodec::encode("ATTrackingManager", hits.source));
            if (f.trigger.empty()) f.trigger = "ATTrackingManager in " + hits.name + " only";
        }
        if (f && !app) issues.push_back(reviewIssue("review_tracking_prompt_question", f.trigger, std::move(f.evidence)));
    }
    // RG12 and RG15: other platforms and filler in the app's own strings.
    {
        Found platforms;
        Found filler;
        for (const LocalizedFile& file : localizedFiles(context)) {
            const std::string source = EvidenceCodec::makeSource(file.relative, std::nullopt, std::nullopt);
            for (std::string_view word : data::otherPlatformWords()) {
                // Platform words must stand as whole words in the lower-cased file text.
                if (!containsWord(file.text, word)) continue;
                platforms.evidence.push_back(EvidenceCodec::encode(std::string(word), source));
                if (platforms.trigger.empty()) platforms.trigger = "\"" + std::string(word) + "\" in " + file.relative;
            }
            for (std::string_view words : data::fillerTexts()) {
                // Filler texts are matched as plain substrings, so they can sit inside longer
                // words.
                if (file.text.find(words) == std::string::npos) continue;
                filler.evidence.push_back(EvidenceCodec::encode(std::string(words), source));
                if (filler.trigger.empty()) filler.trigger = "\"" + std::string(words) + "\" in " + file.relative;
            }
        }
        if (platforms) {
            issues.push_back(reviewIssue("review_other_platform_question", platforms.trigger, std::move(platforms.evidence)));
        }
        if (filler) issues.push_back(reviewIssue("review_placeholder_text_question", filler.trigger, std::move(filler.evidence)));
    }
    // RG14: the app's name.
    {
        Found f;
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            const auto it = info.find(key);
            const std::string* name = it == info.end() ? nullptr : it->second.asString();
            if (!name) continue;
            // The name is lower-cased before the whole-word test.
            const std::string folded = lower(*name);
            for (std::string_view word : data::prereleaseWords()) {
                if (!containsWord(folded, word)) continue;
                f.evidence.push_back(EvidenceCodec::encode(std::string(key) + " = \"" + shortened(*name) + "\"",
                                                           "file=Info.plist"));
                if (f.trigger.empty()) f.trigger = std::string(key) + " \"" + shortened(*name) + "\" in Info.plist";
                // One evidence line per key, even when several words match the same name.
                break;
            }
        }
        if (f) issues.push_back(reviewIssue("review_prerelease_name_question", f.trigger, std::move(f.evidence)));
    }
    // Issues keep the order in which the checks ran; sorting is left to the caller.
    return issues;
}

} // namespace korvane
