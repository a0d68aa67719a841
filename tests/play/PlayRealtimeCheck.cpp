// The live player's audio callback under the real-time interposer
// (tests/realtime, loaded with LD_PRELOAD): plays a run as orvantel-play
// does, through the real device, with every call of the player's callback
// armed, and judges what those calls did.
//
// The callback may take one kind of lock, and only because the framework
// takes it: setting a parameter goes through setValueNotifyingHost(), which
// locks the parameter's listener list, and the value-tree state's too when
// the value, snapped to the parameter's 0.1 steps, moved (the same
// CriticalSections a plug-in host's automation takes). So the check learns
// how many locks one change costs at most (two), and requires one to that
// many per change the engine made in each call, none of them contended;
// every other allocation, free, lock, wait, sleep or system call fails it.
#include "Devices.h"
#include "InputFeeder.h"
#include "Player.h"
#include "RealtimeInterposer.h"
#include "TeskelAudioProcessor.h"

#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <thread>

namespace
{
using realtime::Kind;

struct Interposer
{
    realtime::ArmFunction arm = reinterpret_cast<realtime::ArmFunction> (dlsym (RTLD_DEFAULT, realtime::armSymbol));
    realtime::DisarmFunction disarm = reinterpret_cast<realtime::DisarmFunction> (dlsym (RTLD_DEFAULT, realtime::disarmSymbol));
};

// Wraps the player's callback: everything the player does is counted, the
// device's own code around it is not. Arming resets a report, so each call
// gets its own, summed here.
struct ArmedCallback : juce::AudioIODeviceCallback
{
    ArmedCallback (Player& p, const Interposer& i, long locks) : player (p), interposer (i), locksPerChange (locks) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        if (calls == 0)
        {
            // The interposer sees this thread: one allocation and its free.
            interposer.arm (&call);
            void* volatile block = std::malloc (static_cast<size_t> (numSamples) + 1);
            std::free (block);
            interposer.disarm();
            seesThisThread = call.counts[(int) Kind::allocation] == 1 && call.counts[(int) Kind::deallocation] == 1 && call.total() == 2;
        }

        const auto before = player.getEngine().parameterChanges();
        interposer.arm (&call);
        player.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
        interposer.disarm();
        const auto changesNow = player.getEngine().parameterChanges() - before;

        for (int k = 0; k < (int) Kind::count; ++k)
            totals[k] += call.counts[k];
        contended += call.contended;
        changes += changesNow;
        ++calls;

        // Anything but the parameters' own locks: kept for the report.
        const auto locks = call.counts[(int) Kind::mutexLock];
        if (call.total() != locks || locks < changesNow || locks > locksPerChange * changesNow)
            for (int e = 0; e < std::min (call.numEvents, realtime::Report::maxEvents) && numKept < realtime::Report::maxEvents; ++e)
                kept[numKept++] = call.events[e];
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { player.audioDeviceAboutToStart (device); }
    void audioDeviceStopped() override { player.audioDeviceStopped(); }

    Player& player;
    const Interposer& interposer;
    const long locksPerChange;
    realtime::Report call {};
    long totals[(int) Kind::count] {};
    long contended = 0, changes = 0, calls = 0;
    realtime::Event kept[realtime::Report::maxEvents] {};
    int numKept = 0;
    bool seesThisThread = false;
};

// The locks one parameter change takes, learnt on a processor of our own.
long locksPerChange (const Interposer& interposer)
{
    TeskelAudioProcessor processor;
    auto* parameter = processor.getParameters()[1];
    parameter->setValueNotifyingHost (0.25f); // the first call may set up thread-local state
    realtime::Report report {};
    interposer.arm (&report);
    parameter->setValueNotifyingHost (0.5f);
    interposer.disarm();
    if (report.total() != report.counts[(int) Kind::mutexLock])
        return -1;
    return report.counts[(int) Kind::mutexLock];
}

int check (const juce::StringArray& args)
{
    const Interposer interposer;
    if (interposer.arm == nullptr || interposer.disarm == nullptr)
    {
        std::cerr << "play_realtime_check: the interposer is not loaded (LD_PRELOAD)\n";
        return 1;
    }
    const auto perChange = locksPerChange (interposer);
    if (perChange < 0)
    {
        std::cerr << "play_realtime_check: a parameter change did more than lock\n";
        return 1;
    }

    command_line::RunOptions options;
    for (int i = 0; i < args.size(); ++i)
        if (! command_line::takeRunOption (args, i, options))
            throw command_line::Failure { "unknown option " + args[i] };

    juce::AudioDeviceManager manager;
    auto run = command_line::prepare (options);
    auto& device = devices::open (manager, devices::choose (manager, {}), std::nullopt);
    std::atomic<bool> stop { false };
    command_line::complete (run, options, device.getCurrentSampleRate());
    if (auto problem = command_line::startInput (run, stop))
        throw command_line::Failure { problem->message };

    auto feeders = Feeders::start (run, stop);
    Player player (run, feeders.input.get(), feeders.layers.get());
    ArmedCallback armed (player, interposer, perChange);
    manager.addAudioCallback (&armed);
    while (! player.hasEnded())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    manager.removeAudioCallback (&armed);
    manager.closeAudioDevice();

    std::cout << "callbacks " << armed.calls << ", parameter changes " << armed.changes << " (" << perChange << " locks each), underruns "
              << player.underruns() << (armed.seesThisThread ? "" : "; the interposer does not see the audio thread") << "\n";
    long total = 0;
    for (int k = 0; k < (int) Kind::count; ++k)
    {
        std::cout << "  " << realtime::kindName ((Kind) k) << ": " << armed.totals[k] << "\n";
        total += armed.totals[k];
    }
    std::cout << "  contended: " << armed.contended << "\n";

    const auto locks = armed.totals[(int) Kind::mutexLock];
    const bool ok = armed.seesThisThread && armed.calls > 100 && armed.changes > 0 && armed.contended == 0 && locks >= armed.changes
                    && locks <= perChange * armed.changes                    && total == locks && armed.numKept == 0 && player.underruns() == 0;
    for (int e = 0; e < armed.numKept; ++e)
    {
        Dl_info info {};
        const auto& event = armed.kept[e];
        dladdr (event.caller, &info);
        std::cout << "  event: " << realtime::kindName (event.kind) << " from "
                  << (info.dli_sname != nullptr ? info.dli_sname : info.dli_fname != nullptr ? info.dli_fname : "?") << "\n";
    }
    std::cout << (ok ? "PASS" : "FAIL") << "\n";
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    try
    {
        return check (args);
    }
    catch (const command_line::Failure& failure)
    {
        std::cerr << "play_realtime_check: " << failure.message << "\n";
        return 1;
    }
}
