#pragma once

#include "PlotModel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// The open sequence: its file, its text as edited, the save point, what the
// text was found to be when last checked, and the file as it was on the disk
// when read or written (to notice another program's change).
class SequenceDocument
{
public:
    SequenceDocument();

    juce::CodeDocument text;

    const juce::File& file() const { return openFile; } // none for a new one
    // The file, or where a new one would go: relative paths in the text, and
    // the kind of text (TOML or .sbg), go by it.
    juce::File place() const;
    bool isEdited() const { return text.hasChangedSinceSavePoint() || kept; }

    // The file the system reaches by this path, through every link.
    static juce::File realFile (const juce::File& file);
    // A file's text, within the bounds the editor can show; or why not.
    static std::optional<juce::String> read (const juce::File& file, juce::String& text);
    // The file's text, read, becomes the document's, unedited.
    void take (const juce::File& file, const juce::String& fileText);
    // Writes the text whole, and makes `file` the document's; or why not,
    // with the file on the disk as it was.
    std::optional<juce::String> save (const juce::File& file);
    // A new, empty document with this text, not saved anywhere.
    void startNew (const juce::String& initialText);

    // The text was changed since its last check.
    void textChanged() { checked = false; }
    bool isChecked() const { return checked; }
    // What a text holds: a sequence and its plot, or its first mistake.
    struct Reading
    {
        std::optional<sequence::Sequence> sequence;
        std::shared_ptr<const PlotModel> model;
        std::optional<sequence::Error> mistake;
    };
    static Reading readSequence (const juce::String& text, const juce::File& place);
    // Reads the text as a sequence. A good one becomes what is plotted and
    // played; a mistake leaves those as they were. Returns whether what
    // sounds changed.
    bool check();
    // The text as last checked has this mistake.
    const std::optional<sequence::Error>& mistake() const { return firstMistake; }
    // The mistakes found in the text, in the order of their lines, and
    // whether that is all of them (see findMistakes).
    struct Mistakes
    {
        std::vector<sequence::Error> list;
        bool complete = true;
    };
    const Mistakes& mistakes() const { return mistakesFound; }
    // The mistakes besides `first`, found by reading the text again with each
    // mistake's line left out (blanked; an .sbg set's definition becomes
    // silence, so that its uses still read), until a reading finds none. A
    // table that then lacks what it needs is left out whole, and the list
    // no longer counts as complete. The search stops short, not complete, at
    // a mistake in a TOML table's header, on a line that opens a block, a
    // text or a list going on over lines, after 20, and when the readings
    // would make more than 1 MiB of text: a check stays quick enough for
    // typing into a long file.
    static Mistakes findMistakes (const juce::String& text, const juce::File& place, const sequence::Error& first);
    // The last good sequence the text held, and its plot; none until one.
    const std::optional<sequence::Sequence>& sequence() const { return good; }
    const std::shared_ptr<const PlotModel>& model() const { return goodModel; }
    // Checked, and without a mistake.
    bool isGood() const { return checked && ! firstMistake && good.has_value(); }

    // Whether the file on the disk is no longer the one read or written.
    bool changedOnDisk() const;
    // The disk's file, as it is now, is taken as seen.
    void noteDiskFile();
    // The window's text is kept over another program's change on the disk:
    // seen, and unsaved until saved.
    void keepOverDisk()
    {
        noteDiskFile();
        kept = true;
    }

private:
    struct Stamp
    {
        // The bytes only: a touch, or a copy that writes the same bytes
        // again, is no change.
        juce::int64 size = -1;
        size_t hash = 0;
        bool operator== (const Stamp& o) const { return size == o.size && hash == o.hash; }
    };
    Stamp stampOf (const juce::File& f) const;

    juce::File openFile;
    Stamp onDisk;
    bool checked = true; // an empty new text has nothing to check
    bool kept = false;
    bool byteOrderMark = false; // the file began with one
    std::optional<sequence::Error> firstMistake;
    Mistakes mistakesFound;
    std::optional<sequence::Sequence> good;
    std::shared_ptr<const PlotModel> goodModel;
};

// "line 4, column 6: ..." or the message alone when it has no place.
juce::String placeOf (const sequence::Error& error);
