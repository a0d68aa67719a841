#include "SequenceDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
constexpr size_t longestLine = 4096;

// Written to a hidden file beside the target and moved over it only once
// every byte is on the disk: a failed save leaves the file as it was.
std::optional<juce::String> writeWhole (const juce::File& named, const juce::String& text)
{
    // A link stays a link: the file the system reaches through it is the one replaced.
    const auto target = SequenceDocument::realFile (named);
    if (named.isSymbolicLink() && ! target.existsAsFile())
        return named.getFullPathName() + ": a link to a file that is not there";
    const auto bytes = text.toUTF8();
    const auto size = bytes.sizeInBytes() - 1;
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return "cannot write in " + target.getParentDirectory().getFullPathName() + ": " + out.getStatus().getErrorMessage();
        if (! out.write (bytes.getAddress(), size))
            return "cannot write " + target.getFullPathName() + " (is the disk full?)";
        out.flush();
        if (out.getStatus().failed())
            return "cannot write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage();
    }
    if (temp.getFile().getSize() != (juce::int64) size)
        return "cannot write " + target.getFullPathName() + " (is the disk full?)";
#if ! JUCE_WINDOWS
    // The replaced file's permissions, not the temporary file's.
    struct stat existing;
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && ::chmod (temp.getFile().getFullPathName().toRawUTF8(), existing.st_mode & 07777) != 0)
        return "cannot give the new " + target.getFileName() + " the permissions of the old";
#endif
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return std::nullopt;
}

// A file's text, at most 1 MiB; or why not.
std::optional<juce::String> readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (file.isDirectory())
        return file.getFullPathName() + ": is a folder, not a sequence file";
    if (! file.existsAsFile())
        return file.getFullPathName() + ": no such file";
    if (! command_line::isRegularFile (file))
        return file.getFullPathName() + ": not a regular file (a pipe or a device); open a file";
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return file.getFullPathName() + ": cannot read it";
    constexpr size_t largest = 1024 * 1024;
    if ((size_t) stream.readIntoMemoryBlock (bytes, (ssize_t) largest + 1) > largest)
        return file.getFullPathName() + ": larger than 1 MiB; not a sequence file";
    // The editor lays out a whole line at every paint.
    const auto* text = static_cast<const char*> (bytes.getData());
    size_t line = 1, length = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i, ++length)
        if (text[i] == '\n')
            ++line, length = 0;
        else if (length >= longestLine)
            return file.getFullPathName() + ": line " + juce::String ((juce::int64) line) + " is longer than " + juce::String (longestLine) + " bytes; not a sequence file";
    return std::nullopt;
}

// UTF-8 as the standard has it: no overlong forms (C0 80 would become a zero
// that ends the text), no surrogates, nothing past U+10FFFF.
bool isStrictUtf8 (const char* text, size_t size)
{
    const auto* b = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < size;)
    {
        const auto lead = b[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned low = 0x80, high = 0xbf; // the allowed range of the first continuation byte
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
        else
            return false;
        if (size - i <= extra || b[i + 1] < low || b[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((b[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

juce::String placeOf (const sequence::Error& error)
{
    if (error.line <= 0)
        return error.message;
    return "line " + juce::String (error.line) + ", column " + juce::String (error.column) + ": " + error.message;
}

SequenceDocument::SequenceDocument()
{
    text.setSavePoint(); // an empty new document has nothing to lose
}

juce::File SequenceDocument::realFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.isSymbolicLink() ? file.getLinkedTarget() : file;
#else
    // As the system resolves it: every link on the way, relative ones from
    // where they really are. A file not there yet keeps its path.
    std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (file.getFullPathName().toRawUTF8(), nullptr), &std::free);
    return resolved != nullptr ? juce::File (juce::String::fromUTF8 (resolved.get())) : file;
#endif
}

juce::File SequenceDocument::place() const
{
    return openFile != juce::File() ? openFile : command_line::sequenceFolders().getLast().getChildFile ("untitled.toml");
}

std::optional<juce::String> SequenceDocument::read (const juce::File& file, juce::String& fileText)
{
    juce::MemoryBlock bytes;
    if (auto problem = readBytes (file, bytes))
        return problem;
    // Text only: the editor would show other bytes as something they are not,
    // and save them changed.
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    const auto lineOf = [data] (size_t at)
    { return juce::String ((juce::int64) std::count (data, data + at, '\n') + 1); };
    if (const auto* zero = static_cast<const char*> (std::memchr (data, 0, size)))
        return file.getFullPathName() + ": line " + lineOf ((size_t) (zero - data)) + " holds a zero byte; not a text file";
    if (! isStrictUtf8 (data, size))
        return file.getFullPathName() + ": holds bytes that are invalid as UTF-8 text; not a text file";
    fileText = juce::String::fromUTF8 (data, (int) size);
    return std::nullopt;
}

void SequenceDocument::take (const juce::File& file, const juce::String& fileText)
{
    openFile = file;
    // A byte-order mark is no character to edit (the editor would show a
    // blank): it is kept aside, and written back at the start of each save.
    byteOrderMark = fileText.startsWithChar ((juce::juce_wchar) 0xfeff);
    text.replaceAllContent (byteOrderMark ? fileText.substring (1) : fileText);
    text.setSavePoint();
    text.clearUndoHistory();
    noteDiskFile();
    checked = false;
    // What another file held is not this one's to play.
    firstMistake.reset();
    mistakesFound = {};
    good.reset();
    goodModel.reset();
}

void SequenceDocument::startNew (const juce::String& initialText)
{
    openFile = juce::File();
    byteOrderMark = false;
    text.replaceAllContent (initialText);
    text.setSavePoint();
    text.clearUndoHistory();
    onDisk = {};
    kept = false;
    checked = false;
    firstMistake.reset();
    mistakesFound = {};
    good.reset();
    goodModel.reset();
}

std::optional<juce::String> SequenceDocument::save (const juce::File& file)
{
    if (auto problem = writeWhole (file, (byteOrderMark ? juce::String::charToString ((juce::juce_wchar) 0xfeff) : juce::String()) + text.getAllContent()))
        return problem;
    const bool renamed = file != openFile;
    openFile = file;
    text.setSavePoint();
    noteDiskFile();
    if (renamed)
        checked = false; // read again as the kind its name says
    return std::nullopt;
}

SequenceDocument::Reading SequenceDocument::readSequence (const juce::String& fileText, const juce::File& place)
{
    const auto utf8 = fileText.toStdString();
    auto parsed = command_line::parseSequence (utf8, place, std::nullopt);
    if (parsed.error)
        return { std::nullopt, nullptr, std::move (parsed.error) };
    try
    {
        std::shared_ptr<const PlotModel> model = PlotModel::make (*parsed.sequence, place);
        return { std::move (parsed.sequence), std::move (model), std::nullopt };
    }
    catch (const command_line::Failure& failure)
    {
        return { std::nullopt, nullptr, sequence::Error { place.getFullPathName(), 0, 0, failure.message } };
    }
}

namespace
{
// A table's header in TOML: "[start]", "[[point]]".
bool isTableHeader (std::string_view line)
{
    const auto first = line.find_first_not_of (" \t");
    return first != std::string_view::npos && line[first] == '[';
}

// An .sbg definition, "name: ...": its name, or nothing. Time lines
// ("00:20 alpha", "+00:20 == beta") start with a digit, a sign or NOW.
std::string_view sbgDefinedName (std::string_view line)
{
    const auto first = line.find_first_not_of (" \t");
    if (first == std::string_view::npos || ! std::isalpha ((unsigned char) line[first]))
        return {};
    auto end = first;
    while (end < line.size() && (std::isalnum ((unsigned char) line[end]) || line[end] == '_' || line[end] == '-'))
        ++end;
    return end < line.size() && line[end] == ':' && (end + 1 == line.size() || std::isspace ((unsigned char) line[end + 1])) ? line.substr (first, end - first + 1) : std::string_view();
}
} // namespace

SequenceDocument::Mistakes SequenceDocument::findMistakes (const juce::String& fileText, const juce::File& place, const sequence::Error& first)
{
    constexpr size_t mostMistakes = 20, mostBytesRead = 1024 * 1024;
    Mistakes mistakes { { first }, false };
    auto& found = mistakes.list;
    auto utf8 = fileText.toStdString();
    const bool sbg = place.hasFileExtension ("sbg");
    // Where each line starts and ends, once.
    std::vector<std::pair<size_t, size_t>> lines;
    for (size_t start = 0; start <= utf8.size();)
    {
        const auto newline = std::min (utf8.find ('\n', start), utf8.size());
        lines.emplace_back (start, newline);
        start = newline + 1;
    }
    const auto lineCount = (int) lines.size();
    const auto lineText = [&] (int line)
    { return std::string_view (utf8).substr (lines[(size_t) line - 1].first, lines[(size_t) line - 1].second - lines[(size_t) line - 1].first); };
    std::vector<int> leftOut;
    const auto leaveOut = [&] (int line)
    {
        const auto [begin, end] = lines[(size_t) line - 1];
        const auto text = lineText (line);
        // An .sbg set stays defined, as silence, so that its uses read on.
        const auto name = sbg ? sbgDefinedName (text) : std::string_view();
        if (const auto rest = begin + (size_t) (name.data() - text.data()) + name.size(); ! name.empty() && rest < end)
        {
            std::fill (utf8.begin() + (std::ptrdiff_t) rest, utf8.begin() + (std::ptrdiff_t) end, ' ');
            utf8[rest] = '-';
        }
        else // blanks, so that every other line keeps its place
            std::fill (utf8.begin() + (std::ptrdiff_t) begin, utf8.begin() + (std::ptrdiff_t) end, ' ');
        leftOut.push_back (line);
    };
    // Whether a line can be left out alone. A line that opens a block
    // (.sbg), a text or a list going on over lines (TOML) cannot: the lines
    // after it would be read as something else.
    const auto standsAlone = [&] (int line)
    {
        const auto text = lineText (line);
        if (sbg)
        {
            const auto name = sbgDefinedName (text);
            const auto rest = name.empty() ? std::string_view() : text.substr ((size_t) (name.data() - text.data()) + name.size());
            const auto opening = rest.find_first_not_of (" \t");
            return opening == std::string_view::npos || rest[opening] != '{';
        }
        if (text.find ("\"\"\"") != std::string_view::npos || text.find ("\'\'\'") != std::string_view::npos)
            return false;
        int depth = 0;
        for (const auto c : text)
            depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1
                                                                         : 0;
        return depth == 0 || isTableHeader (text);
    };
    bool droppedTable = false; // and with it, maybe, a mistake of its own
    const auto tableEnd = [&] (int header)
    {
        auto end = header + 1;
        while (end <= lineCount && ! isTableHeader (lineText (end)))
            ++end;
        return end;
    };

    // The first reading is the check's own.
    auto readings = mostBytesRead / std::max<size_t> (utf8.size(), 1);
    readings = readings > 0 ? readings - 1 : 0;
    const auto thisFile = place.getFullPathName();
    for (int line = first.line; found.size() < mostMistakes && readings > 0; --readings)
    {
        if (line <= 0 || line > lineCount || found.back().file != thisFile)
            break; // no line of this text to leave out
        // Without its header, a table's keys would be read into the one
        // before it: what follows could not be told from what it causes.
        if ((! sbg && isTableHeader (lineText (line))) || ! standsAlone (line))
            break;
        leaveOut (line);

        auto parsed = command_line::parseSequence (utf8, place, std::nullopt);
        if (! parsed.error)
        {
            mistakes.complete = true;
            break;
        }
        const auto next = parsed.error->line;
        if (next <= 0 || next > lineCount || std::find (leftOut.begin(), leftOut.end(), next) != leftOut.end())
            break;
        // A table that lost a line of its own reports what it now lacks at
        // its header: no mistake of its own. The table is left out whole,
        // and the reading goes on.
        if (! sbg && isTableHeader (lineText (next)))
        {
            const auto end = tableEnd (next);
            if (std::any_of (leftOut.begin(), leftOut.end(), [&] (int l)
                             { return l > next && l < end; }))
            {
                droppedTable = true;
                for (auto l = next + 1; l < end; ++l)
                    if (std::find (leftOut.begin(), leftOut.end(), l) == leftOut.end())
                        leaveOut (l);
                leaveOut (next);
                if (--readings == 0)
                    break;
                parsed = command_line::parseSequence (utf8, place, std::nullopt);
                if (! parsed.error)
                {
                    mistakes.complete = true;
                    break;
                }
                if (parsed.error->line <= 0 || parsed.error->line > lineCount || std::find (leftOut.begin(), leftOut.end(), parsed.error->line) != leftOut.end())
                    break;
            }
        }
        line = parsed.error->line;
        found.push_back (std::move (*parsed.error));
    }
    mistakes.complete = mistakes.complete && ! droppedTable;
    std::stable_sort (found.begin(), found.end(), [] (const sequence::Error& a, const sequence::Error& b)
                      { return a.line < b.line; });
    return mistakes;
}

bool SequenceDocument::check()
{
    auto reading = readSequence (text.getAllContent(), place());
    checked = true;
    firstMistake = std::move (reading.mistake);
    mistakesFound = {};
    if (firstMistake)
    {
        mistakesFound = findMistakes (text.getAllContent(), place(), *firstMistake);
        return false;
    }
    // An edit that changes nothing that sounds (a comment, spacing) is no change.
    const bool sameSound = good && sequence::toToml (*good) == sequence::toToml (*reading.sequence);
    good = std::move (reading.sequence);
    goodModel = std::move (reading.model);
    return ! sameSound;
}

SequenceDocument::Stamp SequenceDocument::stampOf (const juce::File& f) const
{
    juce::MemoryBlock bytes;
    if (readBytes (f, bytes))
        return { f.existsAsFile() ? f.getSize() : -1, 0 };
    return { (juce::int64) bytes.getSize(), std::hash<std::string_view>() (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize())) };
}

bool SequenceDocument::changedOnDisk() const
{
    // A file gone from the disk is no change to ask about: saving writes it again.
    if (openFile == juce::File() || ! openFile.existsAsFile())
        return false;
    return ! (stampOf (openFile) == onDisk);
}

void SequenceDocument::noteDiskFile()
{
    kept = false;
    onDisk = stampOf (openFile);
}
