#include "Sequence.h"

#include "BrainwavePresets.h"

// Header-only, without exceptions: a parse reports its error as a value.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sequence
{
namespace
{
// What a sequence file may hold, and what each table may hold.
const juce::StringArray topLevelKeys { "title", "description", "duration", "input", "loop", "rate", "start", "point" };
const juce::StringArray startKeys { "preset", "state" };
const juce::StringArray pointKeys { "at", "jump" };

// A day is the longest render anyone asks for; anything longer is a typo.
constexpr double longestSeconds = 24.0 * 3600.0;

struct Reader
{
    const juce::File& file;
    juce::AudioProcessor& processor;
    std::optional<Error> error;

    template <typename Node>
    void fail (const Node& node, const juce::String& message)
    {
        if (error)
            return;
        const auto& where = node.source().begin;
        error = Error { file.getFullPathName(), (int) where.line, (int) where.column, message };
    }

    juce::RangedAudioParameter* parameter (size_t index)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == parameterIds[index])
                return ranged;
        return nullptr;
    }

    // A parameter's value: a number inside its range.
    void readValue (const toml::key& key, const toml::node& node, Values& values)
    {
        const auto index = (size_t) indexOf (juce::String (std::string (key.str())));
        const auto number = node.value<double>();

        if (! number || ! std::isfinite (*number))
            return fail (node, "\"" + juce::String (std::string (key.str())) + "\" must be a number");

        const auto& range = parameter (index)->getNormalisableRange();
        if (*number < range.start || *number > range.end)
            return fail (node, juce::String (parameterIds[index]) + " = " + juce::String (*number) + " is outside its range, "
                                   + juce::String (range.start, 1) + " to " + juce::String (range.end, 1));

        values[index] = (float) *number;
    }

    // Keys of a table that are neither its own nor a parameter's.
    bool checkKeys (const toml::table& table, const juce::StringArray& ownKeys, const juce::String& where)
    {
        for (auto&& [key, node] : table)
        {
            const juce::String name (std::string (key.str()));
            if (! ownKeys.contains (name) && indexOf (name) < 0)
            {
                fail (key, "unknown " + where + " \"" + name + "\" (the parameters are input, carrier, beat, tone, mix and output)");
                return false;
            }
        }
        return true;
    }

    std::optional<double> readTime (const toml::node& node, const char* what)
    {
        std::optional<double> seconds;

        if (auto text = node.value<std::string>())
            seconds = parseTime (juce::String (*text));
        else if (auto number = node.value<double>())
            seconds = *number;
        else if (auto time = node.as_time())
            seconds = time->get().hour * 3600.0 + time->get().minute * 60.0 + time->get().second + time->get().nanosecond * 1.0e-9;

        if (! seconds || ! std::isfinite (*seconds) || *seconds < 0.0 || *seconds > longestSeconds)
        {
            fail (node, juce::String (what) + " must be a time such as \"1:30\" (m:ss) or \"1:02:03\" (h:mm:ss), up to 24 hours");
            return std::nullopt;
        }
        return seconds;
    }

    std::optional<juce::File> readFile (const toml::node& node, const char* what)
    {
        const auto text = node.value<std::string>();
        if (! text || text->empty())
        {
            fail (node, juce::String (what) + " must be a file name");
            return std::nullopt;
        }
        return file.getParentDirectory().getChildFile (juce::String::fromUTF8 (text->c_str()));
    }

    void readStart (const toml::table& start, Sequence& sequence)
    {
        if (! checkKeys (start, startKeys, "key in [start]"))
            return;

        if (auto* preset = start.get ("preset"))
        {
            const auto name = preset->value<std::string>();
            const auto known = name && std::any_of (std::begin (presets::brainwaveBands), std::end (presets::brainwaveBands),
                                                    [&] (const auto& p) { return *name == p.name; });
            if (! known)
                return fail (*preset, "unknown preset; the presets are Delta, Theta, Alpha, Beta and Gamma");
            sequence.preset = juce::String (*name);
        }

        if (auto* state = start.get ("state"))
        {
            if (sequence.preset)
                return fail (*state, "[start] takes a preset or a state file, not both");
            sequence.stateFile = readFile (*state, "state");
        }

        for (auto&& [key, node] : start)
            if (indexOf (juce::String (std::string (key.str()))) >= 0)
                readValue (key, node, sequence.start);
    }

    void readPoint (const toml::node& node, Sequence& sequence)
    {
        auto* table = node.as_table();
        if (table == nullptr)
            return fail (node, "each [[point]] must be a table");
        if (! checkKeys (*table, pointKeys, "key in [[point]]"))
            return;

        Point point;
        point.line = (int) node.source().begin.line;
        point.column = (int) node.source().begin.column;

        auto* at = table->get ("at");
        if (at == nullptr)
            return fail (node, "a [[point]] needs its time: at = \"m:ss\"");
        if (auto seconds = readTime (*at, "at"))
            point.seconds = *seconds;
        else
            return;

        if (auto* jump = table->get ("jump"))
        {
            if (auto flag = jump->value<bool>())
                point.jump = *flag;
            else
                return fail (*jump, "jump must be true or false");
        }

        bool any = false;
        for (auto&& [key, value] : *table)
            if (indexOf (juce::String (std::string (key.str()))) >= 0)
                readValue (key, value, point.values), any = true;

        if (! any)
            return fail (node, "a [[point]] sets no parameter");

        if (! sequence.points.empty() && point.seconds <= sequence.points.back().seconds)
            return fail (*at, "times must increase: this point is at " + formatTime (point.seconds, true) + ", the one before at "
                                  + formatTime (sequence.points.back().seconds, true));

        sequence.points.push_back (point);
    }

    std::optional<Sequence> read (const toml::table& root)
    {
        Sequence sequence;

        if (! checkKeys (root, topLevelKeys, "key"))
            return std::nullopt;
        for (auto&& [key, node] : root)
            if (indexOf (juce::String (std::string (key.str()))) >= 0)
                fail (key, "parameters go in [start] or a [[point]]");

        if (auto title = root["title"].value<std::string>())
            sequence.title = juce::String::fromUTF8 (title->c_str());
        if (auto* duration = root.get ("duration"))
            sequence.durationSeconds = readTime (*duration, "duration");
        if (auto* input = root.get ("input"))
            sequence.input = readFile (*input, "input");
        if (auto* loop = root.get ("loop"))
        {
            if (auto flag = loop->value<bool>())
                sequence.loop = *flag;
            else
                fail (*loop, "loop must be true or false");
        }
        if (auto* rate = root.get ("rate"))
        {
            const auto hz = rate->value<double>();
            if (! hz || ! (*hz >= 8000.0 && *hz <= 384000.0))
                fail (*rate, "rate must be a sample rate in Hz, 8000 to 384000");
            else
                sequence.sampleRate = *hz;
        }

        if (auto* start = root.get ("start"))
        {
            if (auto* table = start->as_table())
                readStart (*table, sequence);
            else
                fail (*start, "[start] must be a table");
        }

        if (auto* points = root.get ("point"))
        {
            if (auto* array = points->as_array())
                for (auto& node : *array)
                    readPoint (node, sequence);
            else
                fail (*points, "points are written [[point]]");
        }

        if (! error && sequence.durationSeconds)
            error = checkLength (sequence, file, *sequence.durationSeconds);

        if (error)
            return std::nullopt;
        return sequence;
    }
};
} // namespace

int indexOf (juce::StringRef id)
{
    for (size_t i = 0; i < parameterIds.size(); ++i)
        if (id == juce::StringRef (parameterIds[i]))
            return (int) i;
    return -1;
}

juce::String Error::toString() const
{
    juce::String where = file;
    if (line > 0)
        where << ":" << line << ":" << column;
    return (where.isEmpty() ? juce::String() : where + ": ") + message;
}

std::optional<double> parseTime (juce::StringRef textIn)
{
    const auto text = juce::String (textIn).trim();
    const auto parts = juce::StringArray::fromTokens (text, ":", "");

    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;

    double seconds = 0.0;
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        const bool last = i == parts.size() - 1;
        const auto allowed = last ? "0123456789." : "0123456789";

        if (part.isEmpty() || ! part.containsOnly (allowed) || part.indexOfChar ('.') != part.lastIndexOfChar ('.') || part.length() > 12)
            return std::nullopt;

        const auto value = part.getDoubleValue();
        // Minutes and seconds after the first field stay below 60.
        if (i > 0 && value >= 60.0)
            return std::nullopt;
        seconds = seconds * 60.0 + value;
    }
    return seconds;
}

juce::String formatTime (double seconds, bool withFraction)
{
    const auto whole = (juce::int64) std::floor (seconds);
    const auto h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
    auto text = (h > 0 ? juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2) : juce::String (m)) + ":"
                + juce::String (s).paddedLeft ('0', 2);
    if (withFraction && seconds != (double) whole)
        text << juce::String (seconds - (double) whole, 3).substring (1);
    return text;
}

Parsed parse (std::string_view text, const juce::File& file, juce::AudioProcessor& processor)
{
    Parsed parsed;
    const auto path = file.getFullPathName().toStdString();
    auto result = toml::parse (text, std::string_view (path));

    if (! result)
    {
        const auto& failure = result.error();
        parsed.error = Error { file.getFullPathName(), (int) failure.source().begin.line, (int) failure.source().begin.column,
                               juce::String (std::string (failure.description())) };
        return parsed;
    }

    Reader reader { file, processor, {} };
    parsed.sequence = reader.read (result.table());
    parsed.error = reader.error;
    return parsed;
}

std::optional<Error> checkLength (const Sequence& sequence, const juce::File& file, double durationSeconds)
{
    for (const auto& point : sequence.points)
        if (point.seconds > durationSeconds)
            return Error { file.getFullPathName(), point.line, point.column,
                           "this point, at " + formatTime (point.seconds, true) + ", is past the end of the render (" + formatTime (durationSeconds, true) + ")" };
    return std::nullopt;
}

Automation::Automation (const Sequence& sequence, const std::array<float, parameterIds.size()>& startValues, double sampleRate)
{
    for (size_t p = 0; p < parameterIds.size(); ++p)
    {
        knots[p].push_back ({ 0, startValues[p], false });

        for (const auto& point : sequence.points)
            if (point.values[p])
                knots[p].push_back ({ (juce::int64) std::llround (point.seconds * sampleRate), *point.values[p], point.jump });
    }
}

juce::int64 Automation::nextChangeAfter (size_t parameter, juce::int64 frame) const
{
    const auto& k = knots[parameter];
    const auto after = std::upper_bound (k.begin() + 1, k.end(), frame, [] (juce::int64 f, const Knot& knot) { return f < knot.frame; });

    if (after == k.end())
        return std::numeric_limits<juce::int64>::max();

    const auto& from = *(after - 1);
    const bool flat = after->jump || after->value == from.value;
    return flat ? after->frame : frame + 1;
}

float Automation::valueAt (size_t parameter, juce::int64 frame) const
{
    const auto& k = knots[parameter];
    // The first knot after this frame (the first knot is at frame 0).
    const auto after = std::upper_bound (k.begin() + 1, k.end(), frame, [] (juce::int64 f, const Knot& knot) { return f < knot.frame; });
    const auto next = (size_t) (after - k.begin());

    if (next == k.size())
        return k.back().value;

    const auto& from = k[next - 1];
    const auto& to = k[next];

    if (to.jump || to.frame <= from.frame)
        return from.value;

    const auto t = (double) (frame - from.frame) / (double) (to.frame - from.frame);
    return (float) (from.value + (to.value - from.value) * t);
}
} // namespace sequence
