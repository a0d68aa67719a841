/*
 * Turns the embedded Markdown into plain text and shows it a page at a time. pages() cuts the
 * wanted parts out of the README with section(), passes them and the .sbg page through
 * plainText(), and keeps the results for the rest of the run. HelpWindow hands a request to its
 * Content, whose show() sets the list and the text together; a choice in the list ends in the same
 * show(). A page is known by its index in pages(), so the order there decides what showPage()
 * brings up.
 */
#include "HelpPages.h"

namespace help_text
{
// cmake/EmbedText.cmake makes these from the files themselves.
extern const char* const README;
extern const char* const sbg_files;
} // namespace help_text

namespace help
{
namespace
{
// The README's part under a "## " heading, up to the next one.
juce::String section (const juce::String& markdown, const juce::String& heading)
{
    const auto lines = juce::StringArray::fromLines (markdown);
    juce::StringArray part;
    bool inside = false, inCode = false;
    for (const auto& line : lines)
    {
        // Inside a code block a line starting with "## " is part of the example, not a heading,
        // and must not end the part.
        if (line.startsWith ("```"))
            inCode = ! inCode;
        if (! inCode && line.startsWith ("## "))
        {
            if (inside)
                break;
            // The whole line has to match, so "Sequences" does not pick "Sequences in a window".
            // The heading line is kept as the part's first; a heading that is not found gives an
            // empty string.
            inside = line == "## " + heading;
        }
        if (inside)
            part.add (line);
    }
    return part.joinIntoString ("\n");
}

// Links as their words; a link to the .sbg page names the page in Help.
juce::String withoutMarkup (const juce::String& line)
{
    juce::String out;
    for (int i = 0; i < line.length();)
    {
        const auto c = line[i];
        if (c == '[')
        {
            // Only a "[" followed by "](" and then ")" is a link; any other is copied below like
            // an ordinary character.
            const auto close = line.indexOf (i, "](");
            const auto end = close > i ? line.indexOf (close, ")") : -1;
            if (close > i && end > close)
            {
                const auto words = line.substring (i + 1, close);
                const auto target = line.substring (close + 2, end);
                // The words may hold backticks or stars of their own, hence the second pass. The
                // fixed name has to agree with the page's title in pages().
                out << (target.endsWith ("sbg-files.md") ? juce::String ("Help, .sbg Files") : withoutMarkup (words));
                i = end + 1;
                continue;
            }
        }
        // Backticks go singly and stars only in pairs: "2 * 3" keeps its star.
        if (c == '`' || (c == '*' && line[i + 1] == '*'))
        {
            i += c == '`' ? 1 : 2;
            continue;
        }
        out << juce::String::charToString (c);
        ++i;
    }
    return out;
}
} // namespace

juce::String plainText (const juce::String& markdown)
{
    juce::StringArray out;
    bool inCode = false;
    for (const auto& line : juce::StringArray::fromLines (markdown))
    {
        if (line.startsWith ("```"))
        {
            inCode = ! inCode;
            continue;
        }
        // Tested before pictures and headings, so that a "#" comment in an example stays as
        // written.
        if (inCode)
        {
            out.add ("    " + line);
            continue;
        }
        if (line.startsWith ("!["))
            continue;
        if (line.startsWith ("#"))
        {
            const auto level = line.initialSectionContainingOnly ("#").length();
            const auto heading = withoutMarkup (line.substring (level).trim());
            out.add (heading);
            // Measured after the markup is gone, so the line is as long as the heading shown.
            out.add (juce::String::repeatedString (level <= 2 ? "=" : "-", heading.length()));
            continue;
        }
        out.add (withoutMarkup (line));
    }
    // No run of empty lines where a picture was.
    juce::StringArray tidy;
    // An empty line in a code block is four spaces by now, not empty, so the spacing of examples
    // survives.
    for (const auto& line : out)
        if (! (line.isEmpty() && (tidy.isEmpty() || tidy[tidy.size() - 1].isEmpty())))
            tidy.add (line);
    return tidy.joinIntoString ("\n").trimEnd() + "\n";
}

const std::vector<Page>& pages()
{
    // Built at the first call and never changed, so the reference returned stays good.
    static const std::vector<Page> all = []
    {
        const juce::String readme (juce::CharPointer_UTF8 (help_text::README));
        std::vector<Page> made;
        made.push_back ({ "Sequence Files", plainText (section (readme, "Sequences")) });
        made.push_back ({ ".sbg Files", plainText (juce::String (juce::CharPointer_UTF8 (help_text::sbg_files))) });
        made.push_back ({ "This Window", plainText (section (readme, "Sequences in a window")) });
        made.push_back ({ "About", "Orvantel Sequences 1.0.0\n\nTimed binaural-beat sequences in a window: see them, play them, edit them and export them.\n"
                                   "It runs the engine orvantel-render and orvantel-play run, and reads their TOML files and the .sbg files of SBaGen and SBaGenX.\n\n"
                                   "Free software under the GNU General Public License, version 3. Built with the JUCE framework.\n" });
        return made;
    }();
    return all;
}
} // namespace help

// ---- the window -------------------------------------------------------------

class HelpWindow::Content : public juce::Component
{
public:
    Content()
    {
        // A ComboBox keeps id 0 for "nothing selected", so the ids are the page indices plus one.
        for (size_t i = 0; i < help::pages().size(); ++i)
            choice.addItem (help::pages()[i].title, (int) i + 1);
        choice.onChange = [this]
        { show (choice.getSelectedId() - 1); };
        addAndMakeVisible (choice);
        text.setMultiLine (true, false); // the pages' lines are short; a code line is not wrapped back to the margin
        text.setReadOnly (true);
        text.setScrollbarsShown (true);
        text.setCaretVisible (false);
        text.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
        text.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1b1f26));
        text.setColour (juce::TextEditor::textColourId, juce::Colour (0xffdde3ea));
        addAndMakeVisible (text);
        setSize (760, 640);
    }

    void show (int page)
    {
        // An index out of range shows the nearest page instead of reading past the list.
        page = juce::jlimit (0, (int) help::pages().size() - 1, page);
        // No notification, or onChange would call show() again.
        choice.setSelectedId (page + 1, juce::dontSendNotification);
        text.setText (help::pages()[(size_t) page].text, false);
        text.moveCaretToTop (false);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (8);
        choice.setBounds (area.removeFromTop (28).withWidth (260));
        area.removeFromTop (8);
        text.setBounds (area);
    }

private:
    juce::ComboBox choice;
    juce::TextEditor text;
};

HelpWindow::HelpWindow (int page)
    : juce::DocumentWindow ("Orvantel Sequences Help", juce::Colour (0xff101216), juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    content = new Content();
    // The window takes its size from the content, which has therefore set its own already, and
    // deletes it; the pointer kept is only for showPage().
    setContentOwned (content, true);
    setResizable (true, false);
    setResizeLimits (400, 300, 8192, 8192);
    showPage (page);
}

void HelpWindow::showPage (int page)
{
    content->show (page);
}
