#include "SbgFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

namespace sequence
{
namespace
{
constexpr int maxSpecs = 16;
constexpr int maxBlockDepth = 16;
constexpr size_t maxTimeLines = 100000;
constexpr double fadeSeconds = 30.0;
constexpr double frequencyStepDelay = 0.001;
constexpr double day = 24.0 * 3600.0;

// RMS in dBFS of each noise at amplitude 100.
// (White is uniform noise whose peak is full scale: -20 log10 (sqrt 3).)
constexpr double whiteAt100 = -4.771212547196624, pinkAt100 = -16.18, brownAt100 = -22.60;
// All the changes of all the voices a file may make: printed as TOML they
// stay well under the largest sequence file (some 65 bytes each).
constexpr size_t maxChanges = 150000;

struct Token
{
    std::string text;
    int line = 0, column = 0;
};

struct Refusal
{
    Token token;
    juce::String message;
};

enum class SpecType
{
    off,
    noise,
    mix,
    binaural,
    plain,
    isochronic,
    bell,
    spin
};

struct Spec
{
    SpecType type = SpecType::off;
    juce::String colour;
    double carrier = 0.0, beat = 0.0, amplitude = 0.0; // a spin's carrier is its width in microseconds, its beat its rate
    std::optional<Waveform> waveform; // asked for by a prefix
    int shape = -1;                   // waveNN's NN
};

struct Definition
{
    Token name;
    std::vector<Spec> specs;   // a tone-set
    std::vector<size_t> lines; // a block: its time lines
    bool block = false;
};

struct Time
{
    enum Base
    {
        relative,
        now,
        clock
    } base = relative;
    double seconds = 0.0;  // the whole time
    double absolute = 0.0; // its absolute part (a clock time; NOW is 0)
};

struct TimeLine
{
    Token time;
    Time when;
    char in = '-', out = '-';
    Token name;
    bool slideToNext = false;
};

// One time line once times are settled and blocks expanded.
struct Entry
{
    double seconds = 0.0;
    char in = '-', out = '-';
    bool slideToNext = false;
    const Definition* toneSet = nullptr;
    Token token;
};

// A voice is one kind of sound in one place of the tone-sets.
struct VoiceKey
{
    int place = 0;
    VoiceKind kind = VoiceKind::binaural;
    juce::String colour;
    Waveform waveform = Waveform::sine;
    int shape = -1;

    bool operator<(const VoiceKey& o) const
    {
        return std::tie (place, kind, colour, waveform, shape) < std::tie (o.place, o.kind, o.colour, o.waveform, o.shape);
    }
};

struct Sound
{
    double carrier = 0.0, beat = 0.0, amplitude = 0.0; // amplitude: 0 to 1
};

using Sounds = std::map<VoiceKey, Sound>;

// Where `s` stops being UTF-8 as the standard has it (no overlong forms,
// no surrogates, nothing past U+10FFFF, no NUL): the offset of the first
// byte that is not, or nothing.
std::optional<size_t> firstNonUtf8 (const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const auto c = (unsigned char) s[i];
        if (c == 0)
            return i;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        const int extra = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2
                                                   : c >= 0xf0 && c <= 0xf4   ? 3
                                                                              : -1;
        if (extra < 0 || i + (size_t) extra >= s.size())
            return i;
        const auto second = (unsigned char) s[i + 1];
        const auto low = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90
                                                      : 0x80;
        const auto high = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f
                                                       : 0xbf;
        if (second < low || second > high)
            return i;
        for (int k = 2; k <= extra; ++k)
            if (((unsigned char) s[i + (size_t) k] & 0xc0) != 0x80)
                return i;
        i += (size_t) extra + 1;
    }
    return std::nullopt;
}

// Old files were often written in Latin-1: a description that is not UTF-8
// is read as Latin-1.
juce::String descriptionText (const std::string& s)
{
    if (! firstNonUtf8 (s))
        return juce::String::fromUTF8 (s.data(), (int) s.size());
    juce::String text;
    for (auto c : s)
    {
        const auto byte = (unsigned char) c;
        const bool control = byte < 0x20 ? byte != '\t' : byte >= 0x7f && byte < 0xa0;
        text += juce::String::charToString (control ? (juce::juce_wchar) 0xfffd : (juce::juce_wchar) byte);
    }
    return text;
}

// A token as a message shows it: in quotes, cut after 40 bytes (on a
// character's boundary), as a line may hold a token of any length.
juce::String shown (const std::string& text)
{
    constexpr size_t shown = 40;
    if (text.size() <= shown)
        return "\"" + juce::String::fromUTF8 (text.data(), (int) text.size()) + "\"";
    auto cut = shown;
    while (cut > 0 && ((unsigned char) text[cut] & 0xc0) == 0x80)
        --cut;
    return "\"" + juce::String::fromUTF8 (text.data(), (int) cut) + juce::String::fromUTF8 ("\u2026\"");
}

bool isNameCharacter (char c)
{
    return std::isalnum ((unsigned char) c) || c == '_' || c == '-';
}

bool isName (const std::string& s)
{
    return ! s.empty() && std::isalpha ((unsigned char) s[0]) && std::all_of (s.begin(), s.end(), isNameCharacter);
}

// A plain decimal number: digits with at most one point, nothing else.
std::optional<double> number (const std::string& s)
{
    if (s.empty() || s.size() > 20 || std::count (s.begin(), s.end(), '.') > 1 || s == ".")
        return std::nullopt;
    if (! std::all_of (s.begin(), s.end(), [] (char c)
                       { return std::isdigit ((unsigned char) c) || c == '.'; }))
        return std::nullopt;
    return std::strtod (s.c_str(), nullptr);
}

std::optional<double> signedNumber (const std::string& s)
{
    if (! s.empty() && s[0] == '-')
        if (auto n = number (s.substr (1)))
            return -*n;
    return number (s);
}

// hh:mm or hh:mm:ss, minutes and seconds below 60.
std::optional<double> clockTime (const std::string& s, bool anyHours)
{
    const auto parts = juce::StringArray::fromTokens (juce::String (s), ":", "");
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    double seconds = 0.0, unit = 3600.0;
    for (int i = 0; i < parts.size(); ++i, unit /= 60.0)
    {
        const auto& part = parts[i];
        if (part.isEmpty() || part.length() > 2 || ! part.containsOnly ("0123456789"))
            return std::nullopt;
        const auto value = part.getIntValue();
        if ((i > 0 && value >= 60) || (i == 0 && ! anyHours && value >= 24))
            return std::nullopt;
        seconds += value * unit;
    }
    return seconds;
}

class Reader
{
public:
    Reader (const juce::File& f, std::optional<double> d)
        : file (f)
        , duration (d)
    {
    }

    Parsed read (std::string_view text)
    {
        Parsed parsed;
        try
        {
            readLines (text);
            parsed.sequence = build();
        }
        catch (const Refusal& refusal)
        {
            // A token may hold anything: control characters are shown, not sent to the terminal.
            juce::String message;
            for (auto c : refusal.message)
                message << (c < 0x20 || c == 0x7f ? "\\x" + juce::String::toHexString ((int) c).paddedLeft ('0', 2) : juce::String::charToString (c));
            parsed.sequence.reset();
            parsed.error = Error { file.getFullPathName(), refusal.token.line, refusal.token.column, message };
        }
        return parsed;
    }

private:
    [[noreturn]] static void refuse (const Token& token, const juce::String& message) { throw Refusal { token, message }; }

    [[noreturn]] static void notInSubset (const Token& token, const juce::String& what)
    {
        refuse (token, shown (token.text) + ": " + what + " is not read here (Help, .sbg Files, in orvantel-sequences says what .sbg files may hold)");
    }

    static std::vector<Token> tokens (const std::string& line, int lineNumber)
    {
        std::vector<Token> result;
        for (size_t i = 0; i < line.size();)
        {
            if (line[i] == ' ' || line[i] == '\t')
            {
                ++i;
                continue;
            }
            const auto start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                ++i;
            result.push_back ({ line.substr (start, i - start), lineNumber, (int) start + 1 });
        }
        return result;
    }

    void readLines (std::string_view text)
    {
        int lineNumber = 0;
        size_t at = 0;
        std::vector<Definition*> openBlocks;

        while (at < text.size())
        {
            auto end = text.find ('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            std::string line (text.substr (at, end - at));
            at = end + 1;
            ++lineNumber;
            if (! line.empty() && line.back() == '\r')
                line.pop_back();

            // A byte-order mark, as some editors write one.
            if (lineNumber == 1 && line.rfind ("\xEF\xBB\xBF", 0) == 0)
                line.erase (0, 3);
            if (const auto nul = line.find ('\0'); nul != std::string::npos)
                refuse ({ "", lineNumber, (int) nul + 1 }, "a NUL byte: this is not a text file");

            // Comments are not read, so any bytes may stand in them.
            const auto first = line.find_first_not_of (" \t");
            if (first != std::string::npos && line.compare (first, 2, "##") == 0)
            {
                auto words = descriptionText (line.substr (first + 2)).trim();
                description << (description.isEmpty() ? "" : "\n") << words;
                continue;
            }
            if (const auto hash = line.find ('#'); hash != std::string::npos)
                line.resize (hash);
            if (const auto bad = firstNonUtf8 (line))
                refuse ({ "", lineNumber, (int) *bad + 1 },
                        "the byte 0x" + juce::String::toHexString ((int) (unsigned char) line[*bad]).toUpperCase()
                            + " is not UTF-8 text (outside a comment, a file's text is UTF-8)");

            const auto words = tokens (line, lineNumber);
            if (words.empty())
                continue;

            if (! openBlocks.empty())
            {
                if (words[0].text == "}")
                {
                    if (words.size() > 1)
                        refuse (words[1], "nothing may follow the } that ends a block");
                    openBlocks.pop_back();
                    continue;
                }
                blockLines.push_back (readTimeLine (words, true));
                openBlocks.back()->lines.push_back (blockLines.size() - 1);
                continue;
            }

            if (words[0].text[0] == '-')
                readOptions (words);
            else if (auto colon = words[0].text.find (':'); colon != std::string::npos && isName (words[0].text.substr (0, colon)) && words[0].text.substr (0, colon) != "NOW")
            {
                if (auto* opened = readDefinition (words, colon))
                    openBlocks.push_back (opened);
            }
            else
                topLevel.push_back (readTimeLine (words, false));
        }

        if (! openBlocks.empty())
            refuse (openBlocks.back()->name, "this block has no } to end it");
    }

    void readOptions (const std::vector<Token>& words)
    {
        for (size_t i = 0; i < words.size(); ++i)
        {
            const auto& option = words[i];
            auto value = [&]() -> const Token&
            {
                if (i + 1 >= words.size())
                    refuse (option, shown (option.text) + " needs a value after it");
                return words[++i];
            };

            if (option.text == "-S" || option.text == "-E" || option.text == "-SE" || option.text == "-ES" || option.text == "-Q")
            {
                toEnd = toEnd || option.text.find ('E') != std::string::npos;
                continue;
            }
            if (option.text == "-N")
                normalise = false;
            else if (option.text == "-L" || option.text == "-T")
            {
                const auto& v = value();
                const auto t = clockTime (v.text, option.text == "-L");
                if (! t)
                    refuse (v, shown (v.text) + " is not a time (hh:mm or hh:mm:ss)");
                (option.text == "-L" ? length : startClock) = *t;
                (option.text == "-L" ? lengthToken : startToken) = v;
            }
            else if (option.text == "-V")
            {
                const auto& v = value();
                const auto level = number (v.text);
                if (! level || *level > 100.0)
                    refuse (v, "-V takes a level from 0 to 100");
                volume = *level / 100.0;
            }
            else if (option.text == "-w")
            {
                const auto& v = value();
                const auto w = waveformNamed (v.text);
                if (! w)
                    refuse (v, shown (v.text) + ": -w takes sine, square, triangle or sawtooth");
                waveform = *w;
            }
            else if (option.text == "-I")
            {
                // Its spec is optional: -I alone is the default pulse.
                if (i + 1 < words.size() && words[i + 1].text[0] != '-')
                    readPulseShape (words[++i]);
            }
            else if (option.text == "-m")
            {
                const auto& v = value();
                inputToken = v;
                input = file.getParentDirectory().getChildFile (juce::String::fromUTF8 (v.text.c_str()));
            }
            else if (option.text == "-p")
                notInSubset (option, "a -p program (" + (i + 1 < words.size() ? shown (words[i + 1].text) : juce::String ("with no name")) + ")");
            else if (option.text == "-i")
                notInSubset (option, "an immediate -i tone-set");
            else
                notInSubset (option, "this option");
        }
    }

    // s=start:d=duty:a=attack:r=release:e=edge, any of them, in any order.
    void readPulseShape (const Token& token)
    {
        for (const auto& part : juce::StringArray::fromTokens (juce::String::fromUTF8 (token.text.c_str()), ":", ""))
        {
            const auto key = part.upToFirstOccurrenceOf ("=", false, false);
            const auto value = number (part.fromFirstOccurrenceOf ("=", false, false).toStdString());
            double* field = key == "s" ? &pulse.start : key == "d" ? &pulse.duty
                                                    : key == "a"   ? &pulse.attack
                                                    : key == "r"   ? &pulse.release
                                                                   : nullptr;
            if ((field == nullptr && key != "e") || ! part.containsChar ('=') || ! value)
                refuse (token, shown (token.text) + ": -I takes s=start:d=duty:a=attack:r=release:e=edge, each a number");
            if (field != nullptr)
                *field = *value;
            else if (*value != std::floor (*value) || *value > 3.0)
                refuse (token, shown (token.text) + ": -I's e is 0, 1, 2 or 3");
            else
                pulse.edge = (int) *value;
        }
        if (auto problem = pulse.problem())
            refuse (token, shown (token.text) + ": " + *problem);
    }

    Definition* readDefinition (const std::vector<Token>& words, size_t colon)
    {
        Definition definition;
        definition.name = words[0];
        definition.name.text = words[0].text.substr (0, colon);

        // The specs may start right after the colon.
        std::vector<Token> specs;
        if (colon + 1 < words[0].text.size())
            specs.push_back ({ words[0].text.substr (colon + 1), words[0].line, words[0].column + (int) colon + 1 });
        specs.insert (specs.end(), words.begin() + 1, words.end());

        if (const auto& n = definition.name.text; n.size() == 6 && n.rfind ("wave", 0) == 0 && std::isdigit ((unsigned char) n[4]) && std::isdigit ((unsigned char) n[5]))
        {
            const auto index = std::stoi (n.substr (4));
            if (shapes.count (index) != 0)
                refuse (definition.name, shown (n) + " is defined twice");
            // The samples may start right after the colon.
            std::vector<Token> values;
            if (colon + 1 < words[0].text.size())
                values.push_back ({ words[0].text.substr (colon + 1), words[0].line, words[0].column + (int) colon + 1 });
            values.insert (values.end(), words.begin() + 1, words.end());
            auto& samples = shapes[index];
            for (const auto& word : values)
            {
                const auto sample = signedNumber (word.text);
                if (! sample)
                    refuse (word, shown (word.text) + ": a waveform's samples are numbers");
                if (samples.size() >= maxBeatShapeSamples)
                    refuse (word, "a waveform holds up to " + juce::String ((int) maxBeatShapeSamples) + " samples");
                samples.push_back (*sample);
            }
            if (samples.size() < 2)
                refuse (definition.name, shown (n) + ": a waveform needs two samples or more");
            return nullptr;
        }
        for (const char* family : { "custom", "spin", "noise" })
            if (const auto& n = definition.name.text; n.size() == std::strlen (family) + 2 && n.rfind (family, 0) == 0
                                                       && std::isdigit ((unsigned char) n[n.size() - 2]) && std::isdigit ((unsigned char) n.back()))
                notInSubset (definition.name, "the definition of " + unreadPrefix (n).value_or (juce::String (n)));
        if (definitions.count (definition.name.text) != 0)
            refuse (definition.name, shown (definition.name.text) + " is defined twice");

        if (! specs.empty() && specs[0].text == "{")
        {
            if (specs.size() > 1)
                refuse (specs[1], "a block's time lines go on the lines after its {");
            definition.block = true;
            auto& stored = definitions[definition.name.text] = definition;
            return &stored;
        }

        if (specs.size() > (size_t) maxSpecs)
            refuse (specs[maxSpecs], "a tone-set holds up to " + juce::String (maxSpecs) + " tones");
        for (const auto& token : specs)
            definition.specs.push_back (readSpec (token));
        definitions[definition.name.text] = definition;
        return nullptr;
    }

    // What a prefix before `:` asks for, in the file's own terms, when it is
    // not read here; nothing for a prefix that is.
    static std::optional<juce::String> unreadPrefix (const std::string& prefix)
    {
        auto numbered = [&] (const char* family)
        {
            const auto n = std::strlen (family);
            return prefix.size() == n + 2 && prefix.compare (0, n, family) == 0
                   && std::isdigit ((unsigned char) prefix[n]) && std::isdigit ((unsigned char) prefix[n + 1]);
        };
        if (prefix == "mixspin" || prefix == "mixpulse" || prefix == "mixbeat" || prefix == "mixam")
            return "the mix effect " + juce::String (prefix) + ":";
        if (numbered ("custom"))
            return "a custom envelope (" + juce::String (prefix) + ":)";
        if (numbered ("spin"))
            return "a custom spin shape (" + juce::String (prefix) + ":)";
        if (numbered ("noise"))
            return "custom spectral noise (" + juce::String (prefix) + ")";
        if (prefix == "noisepulse" || prefix == "noisebeat" || prefix == "orbitbeat")
            return "the " + juce::String (prefix) + ": tone";
        return std::nullopt;
    }

    Spec readSpec (const Token& token)
    {
        Spec spec;
        auto text = token.text;
        if (text == "-")
            return spec;

        // Prefixes before the tone, each ending in a colon.
        const auto slashAt = text.find ('/');
        size_t at = 0;
        for (auto colon = text.find (':'); colon != std::string::npos && colon < slashAt; colon = text.find (':', at))
        {
            const auto prefix = text.substr (at, colon - at);
            at = colon + 1;
            if (auto w = waveformNamed (prefix))
            {
                spec.waveform = w;
                continue;
            }
            if (prefix.size() == 6 && prefix.rfind ("wave", 0) == 0 && std::isdigit ((unsigned char) prefix[4]) && std::isdigit ((unsigned char) prefix[5]))
            {
                spec.shape = std::stoi (prefix.substr (4));
                if (shapes.count (spec.shape) == 0)
                    refuse (token, shown (token.text) + ": no " + juce::String (prefix) + ": line defines this waveform before it");
                continue;
            }
            if (prefix == "spin" || prefix == "bspin" || prefix == "wspin")
            {
                spec.type = SpecType::spin;
                spec.colour = prefix == "spin" ? "pink" : prefix == "bspin" ? "brown" : "white";
                break;
            }
            if (auto what = unreadPrefix (prefix))
                notInSubset (token, *what);
            refuse (token, shown (token.text) + ": " + shown (prefix + ":") + " is not a waveform or a kind of tone");
        }
        text.erase (0, at);
        if (spec.type == SpecType::spin && (spec.waveform || spec.shape >= 0))
            refuse (token, shown (token.text) + ": spinning noise takes no waveform");

        if (text.rfind ("noise", 0) == 0 && text.size() > 7 && std::isdigit ((unsigned char) text[5]) && std::isdigit ((unsigned char) text[6]) && text[7] == '/')
            notInSubset (token, "custom spectral noise (" + juce::String (text.substr (0, 7)) + ")");

        const auto slash = text.rfind ('/');
        if (slash == std::string::npos)
            refuse (token, shown (token.text) + ": a tone ends in /A, its amplitude (such as 200+10/20)");
        if (const auto colon = text.find (':', slash); colon != std::string::npos)
            notInSubset (token, "a tone with parameters after its amplitude");
        const auto amplitude = number (text.substr (slash + 1));
        if (! amplitude || *amplitude > 100.0)
            refuse (token, shown (token.text) + ": the amplitude after / is a number from 0 to 100");
        // An amplitude of 0 is a place held silent, whatever it holds
        // (0.00+0.00/0 is written for that).
        if (*amplitude == 0.0)
            return Spec {};
        spec.amplitude = *amplitude / 100.0;
        const auto body = text.substr (0, slash);

        if (spec.type == SpecType::spin)
        {
            // W+R: W microseconds each side, R swings a second; a minus on
            // either turns it the other way.
            const auto sign = body.find_first_of ("+-", 1);
            const auto width = sign == std::string::npos ? std::nullopt : signedNumber (body.substr (0, sign));
            const auto rate = sign == std::string::npos ? std::nullopt : number (body.substr (sign + 1));
            if (! width || ! rate)
                refuse (token, shown (token.text) + ": spinning noise is written spin:W+R/A, W the swing in microseconds and R its rate in Hz");
            if (std::abs (*width) > 10000.0 || *rate > 100.0)
                refuse (token, shown (token.text) + ": a spin swings up to 10000 microseconds, up to 100 times a second");
            spec.carrier = std::abs (*width);
            spec.beat = (body[sign] == '-') != (*width < 0.0) ? -*rate : *rate;
            return spec;
        }
        if (body.rfind ("bell", 0) == 0)
        {
            const auto hz = body.size() > 5 && body[4] == '+' ? number (body.substr (5)) : std::nullopt;
            if (! hz || *hz <= 0.0 || *hz > 20000.0)
                refuse (token, shown (token.text) + ": a bell is written bell+F/A, F its frequency in Hz (above 0, up to 20000)");
            spec.type = SpecType::bell;
            spec.carrier = *hz;
            return spec;
        }

        if (body == "pink" || body == "white" || body == "brown")
        {
            if (spec.waveform || spec.shape >= 0)
                refuse (token, shown (token.text) + ": noise takes no waveform");
            spec.type = SpecType::noise;
            spec.colour = juce::String (body);
            return spec;
        }
        if (body == "mix")
        {
            if (spec.waveform || spec.shape >= 0)
                refuse (token, shown (token.text) + ": mix/A takes no waveform");
            spec.type = SpecType::mix;
            return spec;
        }

        const auto split = body.find_first_of ("+-@");
        const auto carrier = number (body.substr (0, split));
        if (! carrier)
            refuse (token, shown (token.text) + ": not a tone (C+B/A, C-B/A, C/A or C@P/A), a noise (pink/A, white/A, brown/A) or mix/A");
        if (*carrier <= 0.0 || *carrier > 20000.0)
            refuse (token, shown (token.text) + ": the carrier is above 0 and up to 20000 Hz");
        spec.carrier = *carrier;

        if (split == std::string::npos)
        {
            spec.type = SpecType::plain;
            return spec;
        }
        const auto other = number (body.substr (split + 1));
        if (! other)
            refuse (token, shown (token.text) + ": after the carrier, + or - and a beat, or @ and a pulse rate, in Hz");
        if (*other > 100.0)
            refuse (token, shown (token.text) + ": the beat or pulse rate is up to 100 Hz");

        if (body[split] == '@' && *other <= 0.0)
            refuse (token, shown (token.text) + ": the pulse rate after @ is above 0");
        // C+B puts C + B/2 in the left ear, which is a negative beat here.
        spec.type = body[split] == '@' ? SpecType::isochronic : SpecType::binaural;
        spec.beat = body[split] == '+' ? -*other : *other;
        return spec;
    }

    static Time readTime (const Token& token, bool inBlock)
    {
        Time time;
        const auto& s = token.text;
        auto parts = juce::StringArray::fromTokens (juce::String (s), "+", "");
        auto bad = [&]
        { refuse (token, shown (s) + " is not a time (hh:mm[:ss], NOW, +hh:mm[:ss] or sums of them)"); };

        if (parts.isEmpty() || s.back() == '+')
            bad();
        if (parts[0].isEmpty())
            time.base = Time::relative;
        else if (parts[0] == "NOW")
            time.base = Time::now;
        else if (auto t = clockTime (parts[0].toStdString(), false))
            time.base = Time::clock, time.seconds = time.absolute = *t;
        else
            bad();

        for (int i = 1; i < parts.size(); ++i)
        {
            const auto t = clockTime (parts[i].toStdString(), true);
            if (! t)
                bad();
            time.seconds += *t;
        }
        if (inBlock && time.base != Time::relative)
            refuse (token, "a block's times are relative to its start: +hh:mm[:ss]");
        return time;
    }

    TimeLine readTimeLine (const std::vector<Token>& words, bool inBlock)
    {
        TimeLine line;
        line.time = words[0];
        line.when = readTime (words[0], inBlock);

        size_t i = 1;
        auto isFade = [] (const std::string& t)
        { return t.size() == 2 && std::string ("<-=").find (t[0]) != std::string::npos && std::string (">-=").find (t[1]) != std::string::npos; };
        if (i < words.size() && isFade (words[i].text))
            line.in = words[i].text[0], line.out = words[i].text[1], ++i;
        else if (i < words.size() && words[i].text.size() == 2 && ! isName (words[i].text))
            notInSubset (words[i], "this fade");

        if (i >= words.size())
            refuse (words.back(), "a time line names a tone-set or block after its time");
        if (! isName (words[i].text))
            refuse (words[i], shown (words[i].text) + " is not a tone-set's name");
        line.name = words[i++];

        if (i < words.size() && words[i].text == "->")
            line.slideToNext = true, ++i;
        if (i < words.size())
            notInSubset (words[i], "this, after a time line's tone-set,");
        return line;
    }

    const Definition& definitionOf (const Token& name) const
    {
        const auto found = definitions.find (name.text);
        if (found == definitions.end())
            refuse (name, "no tone-set or block is called " + shown (name.text));
        return found->second;
    }

    // A time line, or a block's lines from `seconds` on.
    void expand (const TimeLine& line, double seconds, int depth, std::vector<Entry>& entries)
    {
        // Blocks of blocks multiply: every line they stand for counts.
        if (++expanded > maxTimeLines)
            refuse (line.time, "more than " + juce::String ((int) maxTimeLines) + " time lines and uses of blocks once blocks are expanded");
        const auto& definition = definitionOf (line.name);
        if (! definition.block)
        {
            entries.push_back ({ seconds, line.in, line.out, line.slideToNext, &definition, line.time });
            return;
        }
        if (depth >= maxBlockDepth)
            refuse (line.name, "blocks nested more than " + juce::String (maxBlockDepth) + " deep");
        for (auto index : definition.lines)
        {
            const auto& inner = blockLines[index];
            expand (inner, seconds + inner.when.seconds, depth + 1, entries);
        }
    }

    std::vector<Entry> entries()
    {
        std::vector<Entry> result;
        // A relative time counts from the last absolute time (NOW or a clock
        // time, without what was added to it), not from the line before.
        double absolute = 0.0, previous = 0.0;
        std::optional<Time::Base> base;

        for (const auto& line : topLevel)
        {
            double seconds = line.when.seconds;
            if (line.when.base == Time::relative)
                seconds += absolute;
            else
            {
                if (base && *base != line.when.base)
                    refuse (line.time, "this file mixes NOW and clock times; use one or the other");
                base = line.when.base;
                absolute = line.when.absolute;
                // A clock time before the one before it is on the next day.
                while (line.when.base == Time::clock && ! result.empty() && absolute < previous)
                    absolute += day, seconds += day;
            }
            const auto before = result.size();
            expand (line, seconds, 0, result);
            for (auto i = std::max<size_t> (before, 1); i < result.size(); ++i)
                if (result[i].seconds <= result[i - 1].seconds)
                    refuse (result[i].token, "this time line comes at or before the one before it");
            previous = seconds;
        }
        if (result.empty())
            refuse ({ "", 0, 0 }, "no time lines: nothing plays");
        clockBase = base == Time::clock;
        return result;
    }

    Sounds soundsOf (const Definition& toneSet) const
    {
        double total = 0.0;
        for (const auto& spec : toneSet.specs)
            total += spec.type == SpecType::off ? 0.0 : spec.amplitude;
        const auto scale = volume * (normalise && total > 1.0 ? 1.0 / total : 1.0);

        Sounds sounds;
        for (size_t place = 0; place < toneSet.specs.size(); ++place)
        {
            const auto& spec = toneSet.specs[place];
            VoiceKey key { (int) place, VoiceKind::binaural, {} };
            if (spec.amplitude <= 0.0)
                continue; // as good as off
            const auto tone = spec.type == SpecType::binaural || spec.type == SpecType::plain || spec.type == SpecType::isochronic || spec.type == SpecType::bell;
            if (tone)
                key.waveform = spec.waveform.value_or (waveform);
            // A custom waveform shapes binaural tones (a plain one is one with a beat of 0).
            if (spec.type == SpecType::binaural || spec.type == SpecType::plain)
                key.shape = spec.shape;
            switch (spec.type)
            {
                case SpecType::off:
                    continue;
                case SpecType::noise:
                    key.kind = VoiceKind::noise, key.colour = spec.colour;
                    break;
                case SpecType::spin:
                    key.kind = VoiceKind::spin, key.colour = spec.colour;
                    break;
                case SpecType::bell:
                    key.kind = VoiceKind::bell;
                    break;
                case SpecType::mix:
                    key = { -1, VoiceKind::input, {} };
                    break;
                case SpecType::binaural:
                    key.kind = VoiceKind::binaural;
                    break;
                case SpecType::plain:
                    key.kind = VoiceKind::binaural; // a binaural tone with a beat of 0, so the two slide into each other
                    break;
                case SpecType::isochronic:
                    key.kind = VoiceKind::isochronic;
                    break;
            }
            auto& sound = sounds[key];
            sound.carrier = spec.carrier, sound.beat = spec.beat;
            sound.amplitude += spec.amplitude * scale;
        }
        return sounds;
    }

    struct Anchor
    {
        double seconds;
        std::optional<double> carrier, beat;
        double amplitude;
        bool jump = false;
    };

    // A voice for each kind of sound in each place, at most as many as a sequence holds.
    void countVoice (const VoiceKey& key)
    {
        if (anchors.count (key) == 0 && strikes.count (key) == 0 && anchors.size() + strikes.size() >= (size_t) maxVoices)
            refuse (lastToken, "this time line makes the file play more than " + juce::String (maxVoices)
                                   + " voices (each kind, waveform and custom waveform in each place of the tone-sets is one); split the file");
    }

    void anchor (const VoiceKey& key, double seconds, const Sound& sound, double amplitude, bool frequencies, bool jump = false)
    {
        if (++changes > maxChanges)
            refuse (lastToken, "more than " + juce::String ((int) maxChanges) + " changes of tones in all; split the file");
        countVoice (key);
        auto& list = anchors[key];
        if (! list.empty() && seconds <= list.back().seconds)
        {
            auto& last = list.back();
            // A change with no time for it steps a moment later; otherwise
            // two points at one time are one.
            if (amplitude != last.amplitude)
                seconds = last.seconds + frequencyStepDelay;
            else
            {
                if (frequencies)
                    last.carrier = sound.carrier, last.beat = sound.beat, last.jump = last.jump || jump;
                return;
            }
        }
        Anchor a { seconds, {}, {}, amplitude, jump };
        if (frequencies)
            a.carrier = sound.carrier, a.beat = sound.beat;
        list.push_back (a);
    }

    void strike (const VoiceKey& key, double seconds, const Sound& sound)
    {
        if (++changes > maxChanges)
            refuse (lastToken, "more than " + juce::String ((int) maxChanges) + " changes of tones in all; split the file");
        countVoice (key);
        auto& list = strikes[key];
        if (list.empty() || seconds > list.back().seconds)
            list.push_back ({ seconds, sound.carrier, {}, sound.amplitude });
    }

    // Each voice between 0 and `end`: what lies outside is dropped, with a
    // point at each edge where the sound was under way, so what is kept
    // plays as the whole file would up to there. A voice silent all through
    // is dropped.
    void cutAt (double end)
    {
        auto at = [] (const std::vector<Anchor>& list, double t)
        {
            Anchor a { t, {}, {}, 0.0 };
            const auto next = std::find_if (list.begin(), list.end(), [t] (const Anchor& x)
                                            { return x.seconds > t; });
            if (next != list.begin())
            {
                const auto& p = *(next - 1);
                a.amplitude = next == list.end() ? p.amplitude
                                                 : p.amplitude + (next->amplitude - p.amplitude) * (t - p.seconds) / (next->seconds - p.seconds);
            }
            // Frequencies glide between the points that name them, and step at a jump.
            std::vector<Anchor>::const_iterator before = list.end(), after = list.end();
            for (auto i = list.begin(); i != list.end(); ++i)
                if (i->carrier)
                {
                    if (i->seconds <= t)
                        before = i;
                    else if (after == list.end())
                        after = i;
                }
            if (before == list.end())
                before = after;
            if (before != list.end())
            {
                a.carrier = before->carrier, a.beat = before->beat;
                if (after != list.end() && before != after && ! after->jump)
                {
                    const auto f = (t - before->seconds) / (after->seconds - before->seconds);
                    a.carrier = *before->carrier + (*after->carrier - *before->carrier) * f;
                    a.beat = *before->beat + (*after->beat - *before->beat) * f;
                }
            }
            return a;
        };

        for (auto it = anchors.begin(); it != anchors.end();)
        {
            auto& list = it->second;
            std::vector<Anchor> kept;
            if (! list.empty() && list.front().seconds < 0.0)
                kept.push_back (at (list, 0.0));
            for (const auto& a : list)
                if (a.seconds >= 0.0 && a.seconds <= end)
                    kept.push_back (a);
            if (! list.empty() && list.back().seconds > end && (kept.empty() || kept.back().seconds < end))
                kept.push_back (at (list, end));
            list = std::move (kept);
            const bool sounds = std::any_of (list.begin(), list.end(), [] (const Anchor& a)
                                             { return a.amplitude > 0.0; });
            it = sounds ? std::next (it) : anchors.erase (it);
        }
        for (auto& [key, list] : strikes)
            list.erase (std::remove_if (list.begin(), list.end(), [end] (const Anchor& a)
                                        { return a.seconds >= end; }),
                        list.end());
    }

    static double levelOf (const VoiceKey& key, double amplitude)
    {
        if (amplitude <= 0.0)
            return -std::numeric_limits<double>::infinity();
        const auto base = key.kind != VoiceKind::noise && key.kind != VoiceKind::spin ? 0.0 : key.colour == "white" ? whiteAt100
                                                           : key.colour == "pink"    ? pinkAt100
                                                                                     : brownAt100;
        return base + 20.0 * std::log10 (amplitude);
    }

    static bool sameFrequencies (const Sound& a, const Sound& b) { return a.carrier == b.carrier && a.beat == b.beat; }

    Sequence build()
    {
        auto timeline = entries();
        const auto origin = timeline.front().seconds;
        for (auto& e : timeline)
            e.seconds -= origin;

        // Where the run starts: -T, a clock time (or a time from NOW).
        std::optional<double> start;
        if (startClock)
        {
            auto from = *startClock - (clockBase ? origin : 0.0);
            while (clockBase && from < 0.0)
                from += day;
            start = from;
        }

        // Where it ends: the last time line; -L is the length from the
        // start, unless -E asks for the end; --duration overrides both. A
        // length cuts the file where it falls, whatever is under way.
        auto end = timeline.back().seconds;
        if (duration)
            end = *duration;
        else if (length && ! toEnd)
            end = start.value_or (0.0) + *length;

        std::vector<Sounds> sets;
        for (const auto& e : timeline)
            sets.push_back (soundsOf (*e.toneSet));

        if (! sets.back().empty() && ! duration && ! length && ! toEnd)
            refuse (timeline.back().token, "the last tone-set plays on with no end: give --duration (or -L in the file), or end on a silent tone-set");
        if (end <= 0.0)
            refuse (lengthToken.line > 0 ? lengthToken : timeline.front().token,
                    "nothing plays: the file ends where it starts; add a later time line, or give --duration (or -L)");
        if (end > day)
            refuse (duration ? timeline.back().token : length && ! toEnd ? lengthToken
                                                                         : timeline.back().token,
                    "the file lasts " + formatTime (end) + ", longer than the 24 hours a run may last");
        if (start && *start >= end)
            refuse (startToken, "-T " + formatTime (*startClock) + " is not between the first time line and the end");
        if (input && ! std::any_of (definitions.begin(), definitions.end(), [] (const auto& d)
                                    { return std::any_of (d.second.specs.begin(), d.second.specs.end(), [] (const Spec& spec)
                                                          { return spec.type == SpecType::mix; }); }))
            refuse (inputToken, "-m names a soundtrack, but no tone-set plays it: add mix/A (such as mix/50) to the tone-sets it belongs in");

        // Each time line changes from the tone-set before it (silence before
        // the first) to its own:
        // - after a line with ->, over the whole time from that line to this
        //   one: tones of the same kind in the same place slide, others fade
        //   out and in across it, whatever the fade characters say;
        // - into a line with ->, over the 30 s before it;
        // - otherwise over the 30 s either side of it.
        // Tones that stop fade out over the first half of the change and
        // tones that start fade in over the second; a tone that goes on at
        // the same frequencies (or, with = on both sides, any tone of its
        // kind in its place) moves across the whole change; < or > fade
        // everything out and in. A change takes at most half the time to
        // the time lines on either side, so changes never overlap.
        auto middle = [] (double x, double y)
        { return 0.5 * (x + y); };
        const auto infinity = std::numeric_limits<double>::infinity();
        double windowEnd = -infinity;
        static const Sounds silent;
        for (size_t i = 0; i < timeline.size(); ++i)
        {
            const auto* from = i > 0 ? &timeline[i - 1] : nullptr;
            const auto& to = timeline[i];
            lastToken = to.token;
            const auto before = from != nullptr ? from->seconds : -infinity;
            const auto after = i + 1 < timeline.size() ? timeline[i + 1].seconds : infinity;
            const auto& a = i > 0 ? sets[i - 1] : silent;
            const auto& b = sets[i];

            double lo, hi, split;
            bool slide, silence = false;
            const bool across = from != nullptr && from->slideToNext;
            if (across)
            {
                lo = std::max (before, windowEnd), hi = to.seconds, split = -1.0;
                slide = true;
            }
            else
            {
                // Up to 30 s either side, from where the change before ended
                // to the next time line (the first, which fades in from
                // silence, to 30 s before the next); the middle splits it.
                lo = std::max (to.seconds - fadeSeconds, windowEnd);
                hi = to.slideToNext ? to.seconds
                     : i == 0       ? std::min (to.seconds + fadeSeconds, std::max (after - fadeSeconds, to.seconds))
                                    : std::min (to.seconds + fadeSeconds, after);
                split = middle (lo, hi);
                silence = to.in == '<' || (from != nullptr && from->out == '>');
                slide = ! silence && to.in == '=' && from != nullptr && from->out == '=';
            }

            std::map<VoiceKey, int> keys;
            for (const auto& [key, _] : a)
                keys[key] |= 1;
            for (const auto& [key, _] : b)
                keys[key] |= 2;

            for (const auto& [key, where] : keys)
            {
                // A bell rings as its tone-set comes in, at its full level.
                if (key.kind == VoiceKind::bell)
                {
                    if (where & 2)
                        strike (key, std::max (0.0, across ? to.seconds : split), b.at (key));
                    continue;
                }
                // An isochronic tone glides to its next carrier and pulse even without =.
                if (where == 3 && ! silence && (slide || key.kind == VoiceKind::isochronic || sameFrequencies (a.at (key), b.at (key))))
                {
                    // A change with no time left for it (lines closer than
                    // the changes around them) steps.
                    anchor (key, lo, a.at (key), a.at (key).amplitude, true);
                    anchor (key, hi, b.at (key), b.at (key).amplitude, true, hi <= lo);
                    continue;
                }
                // Across a -> period a tone fades in or out over all of it,
                // unless another kind takes its place: then the old fades
                // out over the first half and the new in over the second.
                const auto& self = key; // (a structured binding cannot be captured before C++20)
                auto replaced = [&self] (const Sounds& other)
                {
                    return std::any_of (other.begin(), other.end(), [&self] (const auto& entry)
                                        {
                                            const auto& k = entry.first;
                                            return k.place == self.place && k.kind != VoiceKind::bell && (k < self || self < k);
                                        });
                };
                const auto half = middle (lo, hi);
                const auto out = across ? (replaced (b) ? half : hi) : split;
                const auto in = across ? (replaced (a) ? half : lo) : split;
                if (where & 1)
                {
                    anchor (key, lo, a.at (key), a.at (key).amplitude, false);
                    anchor (key, out, a.at (key), 0.0, false);
                }
                if (where & 2)
                {
                    anchor (key, in, b.at (key), 0.0, true, true);
                    anchor (key, hi, b.at (key), b.at (key).amplitude, false);
                }
            }
            windowEnd = hi;
        }
        cutAt (end);

        Sequence sequence;
        sequence.title = file.getFileNameWithoutExtension();
        sequence.description = description;
        sequence.durationSeconds = end;
        if (input)
            sequence.input = input, sequence.stopWithInput = true; // the run stops where the soundtrack does
        // The processor's own pair is off; the voices are the sound.
        sequence.start[0] = 0.0f;
        sequence.start[mixLane] = 0.0f;
        sequence.start[5] = 0.0f;

        sequence.fromSeconds = start;

        for (auto& [key, list] : anchors)
        {
            Voice voice;
            voice.kind = key.kind;
            if (key.kind == VoiceKind::binaural && key.shape < 0 && std::all_of (list.begin(), list.end(), [] (const Anchor& a)
                                                                                 { return ! a.beat || *a.beat == 0.0; }))
                voice.kind = VoiceKind::plain;
            describe (voice, key);

            // It starts silent, at the first frequencies it has.
            for (const auto& a : list)
                if (a.carrier)
                {
                    voice.start[voiceCarrier] = *a.carrier, voice.start[voiceBeat] = *a.beat;
                    break;
                }
            voice.start[voiceLevel] = -std::numeric_limits<double>::infinity();

            const auto tone = key.kind == VoiceKind::binaural || key.kind == VoiceKind::plain || key.kind == VoiceKind::isochronic || key.kind == VoiceKind::spin;
            for (size_t k = 0; k < list.size(); ++k)
            {
                const auto& a = list[k];
                VoicePoint point;
                point.seconds = a.seconds;
                point.values[voiceLevel] = levelOf (key, a.amplitude);

                // New frequencies, while silent, step a moment later, so the
                // fade out before them still glides.
                VoicePoint step;
                auto* frequencies = a.jump ? &step : &point;
                if (tone && a.carrier)
                {
                    frequencies->values[voiceCarrier] = *a.carrier;
                    if (voice.kind != VoiceKind::plain)
                        frequencies->values[voiceBeat] = *a.beat;
                }

                if (point.seconds == 0.0)
                {
                    // At the very start: the start values themselves.
                    for (const auto* p : { &point, &step })
                        for (int l = 0; l < voiceLaneCount; ++l)
                            if (p->values[(size_t) l])
                                voice.start[(size_t) l] = *p->values[(size_t) l];
                    continue;
                }
                voice.points.push_back (point);

                // (A jump at the very end, where a cut falls, has no time
                // left to be heard: its step is left out.)
                if (a.jump && step.values[voiceCarrier])
                {
                    const auto next = k + 1 < list.size() ? list[k + 1].seconds : std::max (end, a.seconds);
                    step.seconds = a.seconds + std::min (frequencyStepDelay, 0.5 * (next - a.seconds));
                    step.jump = true;
                    if (step.seconds > a.seconds)
                        voice.points.push_back (step);
                }
            }
            voice.name = nameOf (voice);
            sequence.voices.push_back (std::move (voice));
        }

        // A bell rings at each of its points, with their frequency and level:
        // a sine bell as bell cues, where cues can be what it is (each strike
        // dying away before the next, which would start it afresh; at a
        // frequency a cue takes; no more strikes than a file holds cues),
        // else as a bell voice.
        size_t cueCount = 0;
        for (auto& [key, list] : strikes)
        {
            if (list.empty())
                continue;
            const bool asCues = key.waveform == Waveform::sine && cueCount + list.size() <= (size_t) maxCues
                                && std::all_of (list.begin(), list.end(), [] (const Anchor& a) { return *a.carrier >= lowestBellCue && *a.carrier <= highestBellCue; })
                                && std::adjacent_find (list.begin(), list.end(), [] (const Anchor& a, const Anchor& b) { return b.seconds - a.seconds < bellSeconds; }) == list.end();
            if (asCues)
            {
                cueCount += list.size();
                for (const auto& a : list)
                {
                    Cue cue;
                    cue.kind = CueKind::bell;
                    cue.seconds = a.seconds;
                    cue.frequency = *a.carrier;
                    cue.level = levelOf (key, a.amplitude);
                    sequence.cues.push_back (cue);
                }
                continue;
            }
            Voice voice;
            voice.kind = VoiceKind::bell;
            describe (voice, key);
            voice.start[voiceCarrier] = list.front().carrier.value_or (0.0);
            voice.start[voiceLevel] = levelOf (key, list.front().amplitude);
            for (const auto& a : list)
            {
                VoicePoint point;
                point.seconds = a.seconds;
                point.values[voiceCarrier] = *a.carrier;
                point.values[voiceLevel] = levelOf (key, a.amplitude);
                voice.points.push_back (point);
            }
            voice.name = nameOf (voice);
            sequence.voices.push_back (std::move (voice));
        }

        std::stable_sort (sequence.cues.begin(), sequence.cues.end(), [] (const Cue& a, const Cue& b) { return a.seconds < b.seconds; });

        // Names tell the voices apart: a second of the same name is numbered.
        std::map<juce::String, int> named;
        for (auto& voice : sequence.voices)
            if (voice.name.isNotEmpty())
                if (const auto seen = ++named[voice.name]; seen > 1)
                    voice.name << " (" << seen << ")";
        return sequence;
    }

    // A voice named by what it is, from its first frequencies, as the file
    // writes them: "binaural 200+10", "pink noise", "bell 880".
    static juce::String nameOf (const Voice& voice)
    {
        const auto hz = [] (double value) { return juce::String (value, value == std::round (value) ? 0 : 2); };
        const auto carrier = hz (voice.start[voiceCarrier]), beat = hz (std::abs (voice.start[voiceBeat]));
        const auto colour = voice.colour.value_or ("white");
        switch (voice.kind)
        {
            // C+B is a negative beat here (the higher tone in the left ear).
            case VoiceKind::binaural: return "binaural " + carrier + (voice.start[voiceBeat] <= 0.0 ? "+" : "-") + beat;
            case VoiceKind::plain: return "tone " + carrier;
            case VoiceKind::isochronic: return "isochronic " + carrier + "@" + beat;
            case VoiceKind::noise: return colour + " noise";
            case VoiceKind::spin: return "spinning " + colour + " noise";
            case VoiceKind::bell: return "bell " + carrier;
            case VoiceKind::input: break;
        }
        return {};
    }

    void describe (Voice& voice, const VoiceKey& key) const
    {
        if (key.kind == VoiceKind::noise || key.kind == VoiceKind::spin)
            voice.colour = key.colour;
        voice.waveform = key.waveform;
        if (key.kind == VoiceKind::isochronic)
            voice.pulse = pulse;
        if (key.shape >= 0)
            voice.beatShape = shapes.at (key.shape);
    }

    const juce::File& file;
    std::optional<double> duration;

    juce::String description;
    bool normalise = true;
    double volume = 1.0;
    Waveform waveform = Waveform::sine; // -w
    PulseShape pulse;                   // -I
    std::map<int, std::vector<double>> shapes; // waveNN
    std::optional<double> length, startClock;
    Token lengthToken, startToken, inputToken;
    std::optional<juce::File> input;
    bool clockBase = false;
    bool toEnd = false; // -E: the file ends at its last time line, whatever -L says
    size_t expanded = 0, changes = 0;
    Token lastToken;

    std::map<std::string, Definition> definitions;
    std::vector<TimeLine> topLevel, blockLines;
    std::map<VoiceKey, std::vector<Anchor>> anchors;
    std::map<VoiceKey, std::vector<Anchor>> strikes; // a bell's
};
} // namespace

Parsed readSbg (std::string_view text, const juce::File& file, std::optional<double> duration)
{
    return Reader (file, duration).read (text);
}
} // namespace sequence
