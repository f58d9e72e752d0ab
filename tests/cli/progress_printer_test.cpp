#include "cli/ProgressPrinter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace korvane;
using namespace korvane::cli;

namespace {

// Everything a printer wrote to its stream.
class CapturedStream {
public:
    CapturedStream() : file_(std::tmpfile()) {}
    ~CapturedStream() { std::fclose(file_); }
    std::FILE* get() const { return file_; }
    std::string text() const
    {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* file_;
};

const ScanProgress building{"Building target with xcodebuild", 0.28};

} // namespace

TEST(ProgressPrinter, TerminalShowsTheLatestBuildLineUnderTheProgressLine)
{
    CapturedStream stream;
    {
        ProgressPrinter printer(stream.get(), ProgressPrinter::Mode::terminal, AppLanguage::en);
        printer.show(building);
        printer.buildOutput("CompileSwift normal arm64 /src/A.swift\n   \nLd /build/My");
        printer.show(building); // the row follows the output at the next redraw
        printer.buildOutput("App\n");
        printer.finish();
    }
    const std::string text = stream.text();
    const std::string bar = "[#######-----------------]  28%  Building target with xcodebuild";
    EXPECT_EQ(text.find("\r\x1b[2K" + bar), 0u) << text;
    // Under the progress line, then back up to its start.
    EXPECT_NE(text.find(bar + "\n\x1b[2KLd /build/My\x1b[1A\r"), std::string::npos) << text;
    // finish() clears both rows.
    EXPECT_TRUE(text.ends_with("\r\x1b[2K\n\x1b[2K\x1b[1A")) << text;
}

TEST(ProgressPrinter, BuildOutputReachesPlainStreamsOnlyWhenAskedFor)
{
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        CapturedStream stream;
        {
            ProgressPrinter printer(stream.get(), ProgressPrinter::Mode::lines, AppLanguage::en, verbose);
            printer.show(building);
            printer.buildOutput("partial line");
            printer.show(ScanProgress{"Build complete", 1.0});
        }
        EXPECT_EQ(stream.text(), verbose ? " 28%  Building target with xcodebuild\npartial line\n100%  Build complete\n"
                                         : " 28%  Building target with xcodebuild\n100%  Build complete\n");
    }
}

TEST(ProgressPrinter, VerboseTerminalScrollsCompleteLinesAboveTheProgressLine)
{
    CapturedStream stream;
    {
        ProgressPrinter printer(stream.get(), ProgressPrinter::Mode::terminal, AppLanguage::en, true);
        printer.show(building);
        printer.buildOutput("one\ntw");
        printer.buildOutput("o\n");
    }
    const std::string bar = "[#######-----------------]  28%  Building target with xcodebuild";
    EXPECT_EQ(stream.text(), "\r\x1b[2K" + bar + "\r\x1b[2Kone\n\r\x1b[2K" + bar + "\r\x1b[2Ktwo\n\r\x1b[2K" + bar
                                 + "\r\x1b[2K");
}

TEST(ProgressPrinter, DisplayLineIsSafeForOneRow)
{
    struct Case {
        std::string line;
        std::size_t columns;
        std::string shown;
    };
    const Case cases[] = {
        {"  plain\t text  ", 80, "plain  text"},
        {"\x1b[31mred\x1b[0m and \x1b]0;title\a bell", 80, "red and 0;title bell"},
        {"carriage\rreturn\x7f", 80, "carriagereturn"},
        {"abcdefghij", 5, "abcd\xE2\x80\xA6"},
        {"\xE1\xBB\xA8ng d\xE1\xBB\xA5ng", 4, "\xE1\xBB\xA8ng\xE2\x80\xA6"},
        {"exactly", 7, "exactly"},
        {"exactly!", 7, "exactl\xE2\x80\xA6"},
        {" \t ", 80, ""},
        {"C1 \xC2\x9B" "31m and lone \x9b" "2J\x85 bytes \xC3", 80, "C1 31m and lone 2J bytes"},
        {"\xE1\xBB\xA8ng \xF0\x9F\x98\x80 \xC2\xA0kept", 80, "\xE1\xBB\xA8ng \xF0\x9F\x98\x80 \xC2\xA0kept"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressPrinter::displayLine(c.line, c.columns), c.shown) << c.line;
    }
}
