// The sequences window's reading of a text with mistakes: every mistake
// listed, and none that only follows from another.
#include "SequenceDocument.h"

#include <gtest/gtest.h>

namespace
{
// Where a mistake's line left out leaves its table wanting, the table goes
// whole, and what else it held is not read: the list is then not said to be
// all.
struct Case
{
    const char* what;
    const char* fileName;
    const char* text;
    std::vector<int> lines; // of the mistakes listed, in order
    bool complete;          // whether that is said to be all of them
};

const Case cases[] {
    { "three of three kinds", "three.toml", "duration = \"1:00\"\n[start]\nbeat = 4x\ncarrier = 99999\n[[point]]\nat = \"0:30\"\ntone = \"loud\"\n", { 3, 4, 7 }, false },
    // A value out of range is only seen once the grammar holds: it comes
    // after the slip below it, and is listed above it.
    { "one above the first found", "above.toml", "duration = \"1:00\"\n[start]\npreset = \"Alpha\"\nbeat = 99\n[[point]]\nat = \"0:30\"\ncarrier = 200\n[[point]]\nat = \"0:40\"\ncarrier = = 3\n", { 4, 10 }, false },
    // Without its header a table's keys would fall into the one before: no
    // "given twice" for them.
    { "a broken table header", "header.toml", "duration = \"1:00\"\n[start]\nbeat = 4\n[[point]]\nat = \"0:10\"\ncarrier = 200\n[[point]\nat = \"0:20\"\ncarrier = 300\n", { 7 }, false },
    // A time going backwards, left out, leaves its point with no time:
    // that is no mistake of its own, and the one after it is still found.
    { "a point that lost its time", "order.toml", "duration = \"0:30\"\n[start]\npreset = \"Alpha\"\n[[point]]\nat = \"0:10\"\ncarrier = 200\n[[point]]\nat = \"0:05\"\ncarrier = 300\nbeat = 7\n[[point]]\nat = \"0:20\"\nbeat = 77\n", { 8, 13 }, false },
    // An .sbg set with a mistake stays defined (as silence), so that the
    // lines using it are no mistake; another bad line is still found.
    { "an .sbg set's definition", "night.sbg", "alpha: 200+10/30 junk\nbeta: 300+4/40\n\nNOW alpha\n+00:00:10 beta\n+00:00:20 gamma\n+00:00:30 alpha\n", { 1, 6 }, true },
    // A block, a text over lines: what follows them cannot be read without
    // them, so the search stops there and says so.
    { "an .sbg block", "block.sbg", "alpha: 200+10/30\nblk: { x\n+00:00:00 alpha\n+00:00:05 alpha\n}\n\nNOW blk\n+00:00:20 gamma\n", { 2 }, false },
    { "a text over lines", "notes.toml", "duration = \"0:30\"\n[start]\npreset = \"Alpha\"\nnotes = \"\"\"\nbeat = 99\nsome words\n\"\"\"\n[[point]]\nat = \"0:10\"\ncarrier = 200\n", { 4 }, false },
    // The point left out whole (it sets nothing without its carrier) may
    // have held another mistake: the list may not be all.
    { "a point left out whole", "same.toml", "duration = \"0:30\"\n[start]\npreset = \"Alpha\"\n[[point]]\nat = \"0:10\"\ncarrier = 200\n[[point]]\nat = \"0:05\"\ncarrier = 99999\n[[point]]\nat = \"0:20\"\nbeat = 7\n", { 9 }, false },
};

TEST (SequenceText, ListsEveryMistakeAndNoneThatFollowsFromAnother)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto place = folder.getChildFile (c.fileName);
        const auto reading = SequenceDocument::readSequence (c.text, place);
        ASSERT_TRUE (reading.mistake.has_value());
        const auto found = SequenceDocument::findMistakes (c.text, place, *reading.mistake);
        std::vector<int> lines;
        juce::String listed;
        for (const auto& mistake : found.list)
            lines.push_back (mistake.line), listed << placeOf (mistake) << "\n";
        EXPECT_EQ (lines, c.lines) << listed;
        EXPECT_EQ (found.complete, c.complete) << listed;
    }
}

TEST (SequenceText, ReadsNoMoreThanItsBudgetOfALongText)
{
    // 20 mistakes in about 300 KiB: the readings stop at 1 MiB in all, and
    // the list says there may be more.
    juce::String text ("duration = \"24:00:00\"\n[start]\nbeat = 4\n");
    for (int i = 1; i <= 5000; ++i)
        text << "[[point]]\nat = " << i * 17 << "\nbeat = 5\ncarrier = " << (i % 250 == 0 ? 99999 : 150) << "\n# a comment to make the text longer\n";
    const auto place = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("long.toml");
    const auto reading = SequenceDocument::readSequence (text, place);
    ASSERT_TRUE (reading.mistake.has_value());
    const auto found = SequenceDocument::findMistakes (text, place, *reading.mistake);
    const auto readings = (size_t) (1024 * 1024 / text.getNumBytesAsUTF8());
    EXPECT_EQ (found.list.size(), readings);
    EXPECT_FALSE (found.complete);
}
} // namespace
