// orvantel-play: plays a timed binaural sequence, or one fixed setting, live
// through the audio device: the samples orvantel-render would write.
#include "Devices.h"
#include "InputFeeder.h"
#include "Player.h"
#include "Terminal.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

namespace
{
const char* const helpText = R"(Usage:
  orvantel-play SEQUENCE [options]
  orvantel-play [--preset NAME | --state FILE] [--set ID=VALUE ...] --duration TIME [options]

Plays binaural beats live through your sound card: a lower sine in the left
ear and a higher one in the right, centred on the carrier and apart by the
beat frequency, over silence, noise or your own audio. Listen on headphones.
A SEQUENCE file is the same as orvantel-render's (see "man orvantel-render"):
TOML, or an .sbg file, or the name of a shipped sequence (or one of your own)
such as "sleep" (see --list). What you hear is what orvantel-render writes.

Keys, on a terminal:
  space               pause / resume
  left, right         back / forward 30 seconds
  q                   quit

Options:
  --preset NAME       start from a preset: Delta, Theta, Alpha, Beta, Gamma
  --state FILE        start from a state file saved by the Orvantel program
  --set ID=VALUE      set one parameter (repeatable): input, carrier, beat,
                      tone, mix, output, noise (as orvantel-render --help)
  --duration TIME     how long: h:mm:ss, m:ss or seconds
  --from TIME         start part-way through
  --fade TIME         the fade in and out at the two ends (default 0.01 s)
  --input FILE        lay the tones over this audio file (mono or stereo)
  --loop              repeat a shorter input to fill the duration
  --noise COLOUR      lay white, pink or brown noise under the tones
  --seed N            another noise of the same kind
  --rate HZ           ask the device for this sample rate
  --device NAME       play through this output device (see --list-devices);
                      the default is a running JACK server's system ports,
                      else ALSA's default device (on Windows the system's)
  --list-devices      list the output devices, by type, and quit
  -q, --quiet         no status line (the keys still work)
  --list              the sequences known by name (shipped, and your own in
                      ~/.local/share/orvantel/sequences), with their lengths
  --help              this text
  --version           the version

It stops by itself at the end; Ctrl-C stops it at once, fading out.
)";

using command_line::Failure;

struct Options
{
    command_line::RunOptions run;
    juce::String device;
    bool listDevices = false, quiet = false;
};

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;
    for (int i = 0; i < args.size(); ++i)
    {
        if (command_line::takeRunOption (args, i, options.run))
            continue;
        if (args[i] == "--device" && i + 1 < args.size())
            options.device = args[++i];
        else if (args[i] == "--device")
            throw Failure { "--device needs a value (see --help)", 2 };
        else if (args[i] == "--list-devices")
            options.listDevices = true;
        else if (args[i] == "--quiet" || args[i] == "-q")
            options.quiet = true;
        else
            throw Failure { "unknown option " + args[i] + " (see --help)", 2 };
    }
    return options;
}

// Where it is and the tones now, then, where there is room, the next point,
// the levels and the title.
juce::StringArray statusLine (const Player& player, const command_line::Run& run, double rate)
{
    const auto at = player.position();
    const auto seconds = (double) at / rate;
    juce::String line;
    line << (player.isPlaying() ? "> " : "|| ") << sequence::formatTime (seconds) << " / " << sequence::formatTime ((double) run.frames / rate);

    // The processor's pair, or, when it is off, the first voice with a beat
    // or pulse that sounds now, or neither.
    const auto& voices = run.sequence.voices;
    std::optional<size_t> shown;
    const bool pairSounds = player.valueAt (sequence::mixLane, at) > 0.0f;
    if (! pairSounds)
        for (size_t v = 0; v < voices.size() && ! shown; ++v)
            if ((voices[v].kind == sequence::VoiceKind::binaural || voices[v].kind == sequence::VoiceKind::isochronic)
                && player.getEngine().voiceValueAt (v, sequence::voiceLevel, at) > 0.0)
                shown = v;
    if (shown)
    {
        const auto& engine = player.getEngine();
        line << "  " << sequence::laneName (voices[*shown].kind, sequence::voiceBeat) << " "
             << juce::String (std::abs (engine.voiceValueAt (*shown, sequence::voiceBeat, at)), 2) << " Hz  carrier "
             << juce::String (engine.voiceValueAt (*shown, sequence::voiceCarrier, at), 2) << " Hz";
    }
    else if (pairSounds)
        line << "  beat " << juce::String (player.valueAt (2, at), 2) << " Hz  carrier " << juce::String (player.valueAt (1, at), 1) << " Hz";

    auto next = std::numeric_limits<double>::max();
    for (const auto& point : run.sequence.points)
        if (point.seconds > seconds)
        {
            next = point.seconds;
            break;
        }
    for (const auto& voice : voices)
        for (const auto& point : voice.points)
            if (point.seconds > seconds)
            {
                next = std::min (next, point.seconds);
                break;
            }
    juce::StringArray parts { line };
    if (next < std::numeric_limits<double>::max())
        parts.add ("next " + sequence::formatTime (next));
    if (pairSounds)
        parts.add ("tone " + juce::String (player.valueAt (3, at), 1) + " dB");
    if (run.noise)
        parts.add ("noise " + juce::String (player.valueAt (sequence::noiseLane, at), 1) + " dB");
    if (run.sequence.title.isNotEmpty())
        parts.add (command_line::printable (run.sequence.title));
    return parts;
}

// Fades out, then lets the control thread move the position.
// Polls every 2 ms; whether the condition came true within the time.
template <typename Condition>
bool waitUntil (Condition condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 2)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return condition();
}

void fadeOut (Player& player)
{
    player.setPlaying (false);
    waitUntil ([&]
               { return player.isSilent(); },
               500);
}

// A JACK client whose server has gone cannot be closed safely: the
// framework's shutdown callback may still run on libjack's own thread, with
// the device as its argument, while the device is being deleted. Such a device
// is left open until the process ends, which is at hand.
void leaveOpen (std::unique_ptr<juce::AudioDeviceManager>& devices)
{
    [[maybe_unused]] auto* leftOpen = devices.release();
}

[[noreturn]] void deviceFailed (std::unique_ptr<juce::AudioDeviceManager>& devices, const juce::String& message)
{
    leaveOpen (devices);
    throw Failure { message };
}

// Whether the device still calls back; a hung JACK server never answers the
// closing of its client, so a device that does not is left open. The longest
// period a device runs is about a second (8192 frames at 8 kHz).
bool callsBack (const Player& player)
{
    const auto before = player.callbacks();
    return waitUntil ([&]
                      { return player.callbacks() != before; },
                      1500);
}

int play (const juce::StringArray& args)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << helpText;
        return 0;
    }
    if (args.contains ("--version"))
    {
        std::cout << "orvantel-play 1.0.0\n";
        return 0;
    }
    if (args.contains ("--list"))
    {
        command_line::listSequences();
        return 0;
    }

    const auto options = parseCommandLine (args);
    if (options.quiet)
        command_line::quietNotices();
    auto owner = std::make_unique<juce::AudioDeviceManager>();
    auto& manager = *owner;
    if (options.listDevices)
    {
        devices::list (manager);
        return 0;
    }

    auto run = command_line::prepare (options.run);
    command_line::lengthInSeconds (run, options.run); // mistakes on the command line before any device
    // libjack can deadlock inside the framework's device scan or open when a
    // server quits just then: until the device is open, Ctrl-C and SIGTERM
    // keep their default action, so they still end the program.
    const auto choice = devices::choose (manager, options.device);
    const auto asked = options.run.rate ? options.run.rate : run.sequence.sampleRate;
    juce::AudioIODevice* opened = nullptr;
    try
    {
        opened = &devices::open (manager, choice, asked);
    }
    catch (const Failure& failure)
    {
        deviceFailed (owner, failure.message);
    }
    auto& device = *opened;
    command_line::watchStopSignals();
    const auto& stop = command_line::stopRequested();
    const auto stopped = "the audio device stopped (" + choice.device + ", " + choice.type + ")";
    const auto rate = device.getCurrentSampleRate();
    if (! (rate > 0.0)) // a JACK server that quit as the device opened
        deviceFailed (owner, stopped);
    // The device's rate sizes the input's FIFO and the fades: only rates the renderer takes.
    if (rate < 8000.0 || rate > 384000.0)
        throw Failure { "the audio device runs at " + juce::String (rate, 0) + " Hz; Orvantel plays at 8000 to 384000 Hz" };
    if (asked && *asked != rate)
        std::cerr << "orvantel-play: the device runs at " << juce::String (rate, 0) << " Hz, not the " << juce::String (*asked, 0)
                  << " Hz asked for: playing at " << juce::String (rate, 0) << " Hz\n";
    command_line::complete (run, options.run, rate);

    // A stream that cannot seek (a pipe) is read up to --from; Ctrl-C stops that too.
    if (auto problem = command_line::startInput (run, stop); problem && ! stop.load())
        throw Failure { problem->message };
    auto feeders = Feeders::start (run, stop);
    if (stop.load())
        return command_line::stoppedExitCode();

    Player player (run, feeders.input.get(), feeders.layers.get());
    Terminal terminal (options.quiet);
    manager.addAudioCallback (&player);

    // A device that calls back no more has stopped, said so or not: a JACK
    // server that quit before the framework could hear of it, or one that
    // hangs. The longest device period is well under this.
    constexpr auto silentDeviceLimit = std::chrono::seconds (3);
    auto lastCallbacks = player.callbacks();
    auto lastCallbackSeen = std::chrono::steady_clock::now();

    auto seekBy = [&] (double seconds)
    {
        if (! feeders.canSeek())
            return; // a stream plays on from where it is
        const auto wasPlaying = player.isPlaying();
        fadeOut (player);
        manager.removeAudioCallback (&player); // the callback has returned, and is not called again until added
        const auto removedAt = std::chrono::steady_clock::now();
        // Forward past the end stops at the end, paused, rather than ending.
        auto target = std::max<juce::int64> (0, player.position() + (juce::int64) std::llround (seconds * rate));
        auto playOn = wasPlaying;
        if (target >= run.frames)
            target = run.frames - 1, playOn = false;
        if (auto problem = feeders.restartAt (target, stop))
            throw Failure { problem->message };
        player.moveTo (target);
        player.setPlaying (playOn);
        manager.addAudioCallback (&player);
        lastCallbackSeen += std::chrono::steady_clock::now() - removedAt; // not called while removed
    };

    int exitCode = 0;
    for (auto lastStatus = std::chrono::steady_clock::time_point();;)
    {
        if (stop.load())
        {
            exitCode = command_line::stoppedExitCode();
            break;
        }
        if (player.hasEnded())
            break;
        const auto checkedAt = std::chrono::steady_clock::now();
        if (const auto seen = player.callbacks(); seen != lastCallbacks)
            lastCallbacks = seen, lastCallbackSeen = checkedAt;
        if (player.deviceStopped() || ! device.isPlaying() || checkedAt - lastCallbackSeen > silentDeviceLimit)
        {
            manager.removeAudioCallback (&player);
            terminal.endStatus();
            deviceFailed (owner, stopped);
        }
        // A file that cannot be read on ends the playing once what was
        // decoded before it has played.
        if (auto problem = feeders.problem())
        {
            manager.removeAudioCallback (&player);
            terminal.endStatus();
            throw Failure { problem->message };
        }

        const auto key = terminal.nextKey (terminal.showsStatus() ? 50 : 20);
        if (key == Terminal::quit)
            break;
        if (key == Terminal::playPause)
            player.setPlaying (! player.isPlaying());
        if (key == Terminal::back || key == Terminal::forward)
            seekBy (key == Terminal::back ? -30.0 : 30.0);

        if (const auto now = std::chrono::steady_clock::now(); now - lastStatus > std::chrono::milliseconds (200) || key != Terminal::none)
        {
            terminal.showStatus (statusLine (player, run, rate));
            lastStatus = now;
        }
    }

    if (! player.hasEnded())
        fadeOut (player);
    const auto answering = callsBack (player);
    manager.removeAudioCallback (&player);
    if (answering)
        manager.closeAudioDevice();
    else
        leaveOpen (owner);
    terminal.endStatus();

    // The render says the same in its summary; a bed of noise near 0 dB, or
    // a loud input, clips whatever the lane allows.
    if (const auto clipped = player.clipped(); clipped > 0)
        std::cerr << "orvantel-play: " << clipped << " samples clipped at the +-1 limit: lower \"input\" or \"output\""
                  << (run.noise ? " (or \"noise\")" : "") << "\n";
    if (const auto underruns = player.underruns(); underruns > 0)
        std::cerr << "orvantel-play: the input file was not decoded in time " << underruns
                  << (underruns == 1 ? " time" : " times") << "; those moments were silence\n";
    return exitCode;
}
} // namespace

int main (int argc, char** argv)
{
    return command_line::runProgram (argc, argv, "orvantel-play", play);
}
