#include "core/rules/support/StringFacts.h"

#include "core/rules/BinarySymbolsRule.h"
#include "core/rules/EncryptionRule.h"
#include "core/rules/SecretLineScanner.h"
#include "core/rules/StringsExtractor.h"
#include "core/rules/review/ReviewChecksRule.h"
#include "core/rules/support/CodeUnits.h"
#include "core/text/FoldedTextSearch.h"

#include <vector>

namespace korvane {

namespace {

// The tool's first line of complaint, or its exit status. Only standard
// error is quoted: what a failing run printed on standard output are the
// binary's strings, credentials possibly among them.
std::string failureText(const ProcessOutput& output)
{
    std::string text = output.standardError;
    if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
    if (text.size() > 300) text.resize(300);
    return text.empty() ? "the strings tool exited with status " + std::to_string(output.exitCode) : text;
}

} // namespace

const std::set<std::string_view>& StringFacts::searchedTexts()
{
    static const std::set<std::string_view> texts = [] {
        std::set<std::string_view> all;
        for (std::string_view text : EncryptionRule::markers()) all.insert(text);
        for (std::string_view text : BinarySymbolsRule::searchedTexts()) all.insert(text);
        return all;
    }();
    return texts;
}

StringFacts StringFacts::gather(const ProcessOutput& output, unsigned parts)
{
    StringFacts facts;
    facts.exitCode = output.exitCode;
    const std::string_view text = output.standardOutput;
    if (output.exitCode != 0) facts.failure = failureText(output);

    // One pass finds the searched texts and the review's case-insensitive
    // texts together: each pass costs a lookup per byte of the output.
    if (parts & (StringFactParts::searchedTexts | StringFactParts::reviewHits)) {
        static const std::vector<std::string_view> texts = [] {
            std::vector<std::string_view> all(searchedTexts().begin(), searchedTexts().end());
            const auto& review = ReviewStrings::caseInsensitiveTexts();
            all.insert(all.end(), review.begin(), review.end());
            return all;
        }();
        static const FoldedTextSearch search(texts);
        const std::vector<std::size_t> first = search.firstPositions(text);
        const std::size_t searched = searchedTexts().size();
        if (parts & StringFactParts::searchedTexts) {
            for (std::size_t i = 0; i < searched; ++i) {
                if (first[i] != std::string_view::npos) facts.containedTexts.emplace(texts[i]);
            }
        }
        if (parts & StringFactParts::reviewHits) {
            facts.reviewHits =
                ReviewStrings::search(text, std::vector<std::size_t>(first.begin() + static_cast<std::ptrdiff_t>(searched), first.end()));
        }
    }

    const auto [shortest, longest] = CodeUnits::watchedStringLengths();
    std::string_view rest = (parts & StringFactParts::watchedLines) ? text : std::string_view();
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.size() >= shortest && line.size() <= longest && CodeUnits::isWatchedString(line)) {
            facts.watchedLines.emplace(line);
        }
    }

    if (output.exitCode == 0 && (parts & StringFactParts::secrets)) {
        // Every default pattern is an extended one: only the lines the
        // extended patterns match are asked about the default ones.
        SecretLineScanner extended(true);
        SecretLineScanner standard(false);
        for (const std::string_view line : extended.matchingLines(text)) {
            if (facts.secretLines.contains(std::string(line))) continue;
            facts.secretLines.emplace(std::string(line), standard.matches(line));
        }
    }
    return facts;
}

namespace StringFactsReader {

StringFacts read(ProcessRunning& runner, const DeveloperTools& tools, const std::filesystem::path& binary,
                 unsigned parts)
{
    const ProcessInvocation invocation = StringsExtractor::invocation(tools, binary);
    std::shared_ptr<const ProcessOutput> output;
    try {
        output = StringsExtractor::run(runner, tools, binary);
    } catch (...) {
        runner.release(invocation);
        throw;
    }
    StringFacts facts = StringFacts::gather(*output, parts);
    // Every reader takes the facts; the output is not asked for again.
    runner.release(invocation);
    return facts;
}

} // namespace StringFactsReader

} // namespace korvane
