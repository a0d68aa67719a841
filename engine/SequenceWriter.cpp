/*
 * Builds TOML text from a Sequence by appending to one stream from top to bottom. Small helpers
 * turn numbers, strings and times into TOML values, and toToml decides which keys appear. TOML
 * gives a key to the last table header above it, so the order of the writes carries meaning: the
 * plain keys come before the first header, and a voice or layer finishes its own keys before its
 * start and point tables. Line and column fields are not written, as they only tell a place in a
 * source file.
 */
#include "Sequence.h"

#include <charconv>
#include <cmath>

// A sequence written back as TOML, in the order a person writes one: what it
// is, then [start], its points, its voices, its layers and its cues.
namespace sequence
{
namespace
{
// The shortest text that reads back as the same number.
template <typename Number>
juce::String numberText (Number value)
{
    // Minus infinity is an ordinary level here, meaning silence, and TOML spells it this way
    // without quotes.
    if (std::isinf (value))
        return value < 0 ? "-inf" : "inf";
    char text[64];
    // With no precision given, to_chars takes the fewest digits for the argument's own type: the
    // float 0.1f gives 0.1, but widened to double it would give 0.10000000149011612. So a float
    // lane must reach this as a float. No terminator is added, hence the length from result.ptr.
    const auto result = std::to_chars (text, text + sizeof (text), value);
    return juce::String (text, (size_t) (result.ptr - text));
}

juce::String quoted (const juce::String& text)
{
    // Into a stream: a string grown a piece at a time is copied whole each time.
    juce::MemoryOutputStream out;
    out << "\"";
    for (auto c : text)
    {
        // A TOML string in double quotes may not hold these characters raw. A control character
        // needs four hex digits after the u, so a tab (code 9) is padded to 0009.
        if (c == '\n')
            out << "\\n";
        else if (c == '"' || c == '\\')
            out << "\\" << juce::String::charToString (c);
        else if (c < 0x20 || c == 0x7f)
            out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            out << juce::String::charToString (c);
    }
    out << "\"";
    return out.toString();
}

// To the nanosecond, so the times read back as the frames they were.
juce::String timeText (double seconds)
{
    // Rounding to nine decimals is off by at most half a nanosecond, while a frame at 48 kHz lasts
    // about 20.8 microseconds. The text may hold colons, so it goes out as a string.
    return quoted (formatTime (seconds, 9));
}
} // namespace

juce::String toToml (const Sequence& sequence)
{
    juce::MemoryOutputStream out;
    out << "title = " << quoted (sequence.title) << "\n";
    if (sequence.description.isNotEmpty())
        out << "description = " << quoted (sequence.description) << "\n";
    if (sequence.durationSeconds)
        out << "duration = " << timeText (*sequence.durationSeconds) << "\n";
    if (sequence.fromSeconds)
        out << "from = " << timeText (*sequence.fromSeconds) << "\n";
    // The full path, because a relative name would be taken from the folder of whichever file this
    // text is saved in.
    if (sequence.input)
        out << "input = " << quoted (sequence.input->getFullPathName()) << "\n";
    if (sequence.loop)
        out << "loop = true\n";
    if (sequence.stopWithInput)
        out << "stop_with_input = true\n";
    if (sequence.sampleRate)
        out << "rate = " << juce::String ((juce::int64) *sequence.sampleRate) << "\n";
    // This is the bed's colour. Its level is also called noise, but is a lane and goes under
    // [start] or a point, so the two keys never meet in one table.
    if (sequence.noise)
        out << "noise = " << quoted (*sequence.noise) << "\n";
    // Widened to 64 bits first, so a seed in the upper half of the 32-bit range, such as
    // 4294967295, stays positive.
    if (sequence.seed)
        out << "seed = " << juce::String ((juce::int64) *sequence.seed) << "\n";

    // A top-level key written after this header would be read as part of [start].
    out << "\n[start]\n";
    if (sequence.preset)
        out << "preset = " << quoted (*sequence.preset) << "\n";
    if (sequence.stateFile)
        out << "state = " << quoted (sequence.stateFile->getFullPathName()) << "\n";
    for (size_t lane = 0; lane < laneIds.size(); ++lane)
        if (sequence.start[lane])
            out << laneIds[lane] << " = " << numberText (*sequence.start[lane]) << "\n";

    for (const auto& point : sequence.points)
    {
        out << "\n[[point]]\nat = " << timeText (point.seconds) << "\n";
        if (point.jump)
            out << "jump = true\n";
        // Lanes the point leaves unset stay out: a value glides between the points that name its
        // lane, so an extra one would bend the glide.
        for (size_t lane = 0; lane < laneIds.size(); ++lane)
            if (point.values[lane])
                out << laneIds[lane] << " = " << numberText (*point.values[lane]) << "\n";
    }

    for (const auto& voice : sequence.voices)
    {
        out << "\n[[voice]]\nkind = " << quoted (kindName (voice.kind)) << "\n";
        if (voice.name.isNotEmpty())
            out << "name = " << quoted (voice.name) << "\n";
        if (voice.colour)
            out << "colour = " << quoted (*voice.colour) << "\n";
        if (voice.waveform != Waveform::sine)
            out << "waveform = " << quoted (waveformName (voice.waveform)) << "\n";
        // Left out when every field equals the PulseShape defaults; one differing field writes all
        // five.
        if (voice.kind == VoiceKind::isochronic && ! (voice.pulse == PulseShape {}))
            out << "pulse_shape = { start = " << numberText (voice.pulse.start) << ", duty = " << numberText (voice.pulse.duty)
                << ", attack = " << numberText (voice.pulse.attack) << ", release = " << numberText (voice.pulse.release)
                << ", edge = " << voice.pulse.edge << " }\n";
        if (! voice.beatShape.empty())
        {
            juce::StringArray samples;
            for (auto x : voice.beatShape)
                samples.add (numberText (x));
            out << "beat_shape = [" << samples.joinIntoString (", ") << "]\n";
        }
        // This header and [[voice.point]] attach to the latest [[voice]], so a voice must be
        // written whole before the next begins.
        out << "[voice.start]\n";
        // The start array has a number for every lane, but a lane the kind does not have gets
        // nullptr from laneName and is skipped.
        for (int lane = 0; lane < voiceLaneCount; ++lane)
            if (auto* name = laneName (voice.kind, lane))
                out << name << " = " << numberText (voice.start[(size_t) lane]) << "\n";
        for (const auto& point : voice.points)
        {
            out << "[[voice.point]]\nat = " << timeText (point.seconds) << "\n";
            if (point.jump)
                out << "jump = true\n";
            for (int lane = 0; lane < voiceLaneCount; ++lane)
                if (auto* name = laneName (voice.kind, lane); name != nullptr && point.values[(size_t) lane])
                    out << name << " = " << numberText (*point.values[(size_t) lane]) << "\n";
        }
    }

    for (const auto& layer : sequence.layers)
    {
        out << "\n[[layer]]\nfile = " << quoted (layer.file.getFullPathName()) << "\nat = " << timeText (layer.at) << "\n";
        if (layer.until)
            out << "until = " << timeText (*layer.until) << "\n";
        out << "fade = " << timeText (layer.fade) << "\n";
        if (layer.loop)
            out << "loop = true\n";
        if (layer.pan != 0.0)
            out << "pan = " << numberText (layer.pan) << "\n";
        out << "[layer.start]\nlevel = " << numberText (layer.startLevel) << "\n";
        for (const auto& point : layer.points)
        {
            out << "[[layer.point]]\nat = " << timeText (point.seconds) << "\n";
            if (point.jump)
                out << "jump = true\n";
            // A layer uses only the level lane, so each point writes one; a point that holds none
            // is written as 0 dB.
            out << "level = " << numberText (point.values[voiceLevel].value_or (0.0)) << "\n";
        }
    }

    for (const auto& cue : sequence.cues)
    {
        out << "\n[[cue]]\nat = " << timeText (cue.seconds) << "\nkind = " << quoted (cueKindName (cue.kind)) << "\n";
        // Only the keys of the cue's own kind are written; the fields of the other kinds are
        // dropped.
        if (cue.kind == CueKind::bell)
            out << "frequency = " << numberText (cue.frequency) << "\n";
        if (cue.kind == CueKind::clip)
            out << "file = " << quoted (cue.file.getFullPathName()) << "\n";
        if (cue.kind == CueKind::speech)
            out << "text = " << quoted (cue.text) << "\nvoice = " << quoted (cue.voice) << "\nrate = " << cue.rate << "\n";
        out << "level = " << numberText (cue.level) << "\n";
        if (cue.pan != 0.0)
            out << "pan = " << numberText (cue.pan) << "\n";
        if (cue.ducking != 0.0)
            out << "ducking = " << numberText (cue.ducking) << "\n";
    }
    return out.toString();
}
} // namespace sequence
