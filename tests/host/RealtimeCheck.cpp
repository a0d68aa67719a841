// processBlock through the real plug-in wrappers, watched by the real-time
// interposer (tests/realtime, loaded with LD_PRELOAD): the host arms it around
// each call into the hosted plug-in and judges what the call did, by whose
// code made each call (the return address: the plug-in's binary, this host's
// own hosting classes, or a shared library).
//
// What JUCE 7.0.5 does on the audio thread whatever the processor does, read in
// its sources and seen by this check:
// - VST3 wrapper, JuceVST3Component::process(): each parameter change the host
//   sends with a block goes to setValueNotifyingHost(), which locks the
//   parameter's listenerLock, and for an AudioProcessorValueTreeState parameter
//   the state's adapter locks its listener list too (two CriticalSections).
//   ClientBufferMapperData::setUpInputChannels() copies the input bus's
//   DynamicChannelMapping by value: a std::vector of two channel indices is
//   allocated and freed every block. processAudio() holds the processor's
//   callback lock around processBlock(). The first parameter change on a
//   thread reads the wrapper's thread_local inParameterChangedCallback, and the
//   dynamic loader allocates the plug-in's thread-local block, once a thread.
// - LV2 wrapper, run(): each patch:Set goes to setValueNotifyingHost() (the
//   same two locks). AudioBuffer::setSize (..., avoidReallocating) compares the
//   new length with the last block's, not with what is allocated, so a block
//   longer than the one before reallocates the buffer (one allocation, one
//   free). The callback lock is held around processBlock().
// - The hosting classes, compiled into this host: the VST3 host's event lists
//   are Arrays guarded by a CriticalSection (locked twice a block) and its bus
//   pointer vectors grow in the first block. They are not the plug-in's; they
//   are counted and shown, not judged.
// A CriticalSection is a recursive, priority-inheriting pthread mutex; taken
// uncontended it is an atomic exchange in user space, with no system call.
//
// So, in the plug-in's part of a block: the callback lock exactly once; the
// locks of each parameter the host changed for the block (learnt in a block
// where it alone changed: one or two), once each; the wrapper's allocations
// above, each recognised by its size and when it happens, with their frees;
// all locks from the plug-in's binary and none contended. Anything else fails:
// any other lock, allocation or free, wait, sleep, yield or system call, and
// any voluntary context switch during the call.
// Not seen: a call the plug-in makes into the host's own code would count as
// the host's. In a DAW the VST3 host's message thread also hands parameter
// changes to the plug-in's edit controller, which takes the same parameter
// locks, so there they can be contended; here the message thread waits.
#include "RealtimeCheck.h"

#include "RealtimeInterposer.h"

#include <atomic>
#include <dlfcn.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace realtime_check
{
namespace
{
using realtime::Kind;
using realtime::Report;
using Parameter = juce::AudioProcessorParameter;

// Looked up at run time, so the host also runs (and says so) without it.
struct Interposer
{
    realtime::ArmFunction arm = reinterpret_cast<realtime::ArmFunction> (dlsym (RTLD_DEFAULT, realtime::armSymbol));
    realtime::DisarmFunction disarm = reinterpret_cast<realtime::DisarmFunction> (dlsym (RTLD_DEFAULT, realtime::disarmSymbol));

    bool loaded() const { return arm != nullptr && disarm != nullptr; }
};

juce::String hex (const void* p)
{
    return "0x" + juce::String::toHexString ((juce::pointer_sized_int) p);
}

// "libfoo.so+0x1234 (symbol)": where a call came from.
juce::String whereIs (const void* address)
{
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return hex (address);

    auto text = juce::File::createFileWithoutCheckingPath (info.dli_fname).getFileName() + "+"
              + hex ((const void*) ((const char*) address - (const char*) info.dli_fbase));
    if (info.dli_sname != nullptr)
        text << " (" << info.dli_sname << ")";
    return text;
}

juce::String describe (const realtime::Event& e)
{
    const auto object = e.kind == Kind::allocation ? juce::String ((juce::int64) (size_t) e.object) + " bytes" : hex (e.object);
    return juce::String (realtime::kindName (e.kind)) + (e.contended ? ", contended," : "") + " (" + object + ") from "
         + whereIs (e.caller);
}

juce::String countsText (const long* counts)
{
    juce::StringArray kinds;
    for (int k = 0; k < (int) Kind::count; ++k)
        kinds.add (juce::String (realtime::kindName ((Kind) k)) + " " + juce::String (counts[k]));
    return kinds.joinIntoString (", ");
}

//==============================================================================
// The interposer's self-test: each probe, done while armed, must be counted
// exactly once, as its kind.
namespace probe
{
// Called through volatile pointers, so the compiler can neither drop nor merge the calls.
void* (*volatile allocate) (size_t) = std::malloc;
void (*volatile release) (void*) = std::free;
void* (*volatile allocateWithNew) (std::size_t) = ::operator new;

void* held = nullptr;
std::mutex mutex;
juce::CriticalSection section;
std::thread holder;
std::atomic<bool> holding { false };
int futexWord = 0;

void nothing() {}

// Holds the mutex until someone waits for it (glibc then marks its lock word
// 2), so that the armed lock certainly finds it taken.
void holdMutexElsewhere()
{
    holding = false;
    holder = std::thread ([]
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holding = true;
        const auto* word = &mutex.native_handle()->__data.__lock;
        for (int i = 0; i < 10000 && __atomic_load_n (word, __ATOMIC_ACQUIRE) < 2; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    while (! holding)
        std::this_thread::yield();
}

struct Probe
{
    const char* what;
    Kind kind;
    bool contended;
    void (*prepare)();
    void (*act)();
    void (*tidy)();
};

const Probe probes[] = {
    { "malloc", Kind::allocation, false, nothing, [] { held = allocate (24); }, [] { std::free (held); } },
    { "operator new", Kind::allocation, false, nothing, [] { held = allocateWithNew (24); }, [] { ::operator delete (held); } },
    { "free", Kind::deallocation, false, [] { held = std::malloc (24); }, [] { release (held); }, nothing },
    { "std::mutex", Kind::mutexLock, false, nothing, [] { mutex.lock(); mutex.unlock(); }, nothing },
    { "juce::CriticalSection", Kind::mutexLock, false, nothing, [] { section.enter(); section.exit(); }, nothing },
    { "a mutex another thread holds", Kind::mutexLock, true, holdMutexElsewhere, [] { mutex.lock(); mutex.unlock(); }, [] { holder.join(); } },
    { "std::this_thread::yield", Kind::sleep, false, nothing, [] { std::this_thread::yield(); }, nothing },
    { "std::this_thread::sleep_for", Kind::sleep, false, nothing, [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); }, nothing },
    { "futex through syscall()", Kind::systemCall, false, nothing, [] { syscall (SYS_futex, &futexWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }, nothing },
    { "write", Kind::systemCall, false, nothing, [] { [[maybe_unused]] const auto written = ::write (-1, "", 0); }, nothing },
};
} // namespace probe

void selfTest (const Interposer& interposer, hosting::Checks& check)
{
    const int failuresBefore = check.failures;

    for (const auto& p : probe::probes)
    {
        Report report;
        p.prepare();
        interposer.arm (&report);
        p.act();
        interposer.disarm();
        p.tidy();

        const bool counted = report.counts[(int) p.kind] == 1 && report.total() == 1 && (report.contended == 1) == p.contended;
        check (counted, juce::String ("self-test: ") + p.what + " should count one " + realtime::kindName (p.kind)
                            + (p.contended ? " (contended)" : "") + ", counted " + countsText (report.counts)
                            + ", contended " + juce::String (report.contended));
    }

    if (check.failures == failuresBefore)
        std::cout << "self-test: " << std::size (probe::probes) << " probes (malloc, new, free, mutexes, a contended mutex, "
                  << "yield, sleep, futex, write), each counted once as its kind\n";
}

//==============================================================================
// What JUCE 7.0.5's wrappers allocate on the audio thread whatever the
// processor does (see the top of this file).
struct FrameworkHabits
{
    bool copiesBusMappingEachBlock;     // VST3: two channel indices, every block
    bool reallocatesOnLongerBlock;      // LV2: the whole buffer, when a block is longer than the last
    bool allocatesThreadLocalsOnce;     // VST3: the loader's thread-local block, at the first parameter change
};

const std::map<juce::String, FrameworkHabits> frameworkHabits {
    { "VST3", { true, false, true } },
    { "LV2", { false, true, false } },
};

// The bytes AudioBuffer::setSize() asks for: the channel list, then each
// channel rounded up to four samples, then 32 bytes.
size_t audioBufferBytes (int numChannels, int numSamples)
{
    const auto channelList = ((size_t) (1 + numChannels) * sizeof (float*) + 15) & ~(size_t) 15;
    return (size_t) numChannels * (((size_t) numSamples + 3) & ~(size_t) 3) * sizeof (float) + channelList + 32;
}

struct Block
{
    int numSamples, previousNumSamples;
    long voluntarySwitches;
};

enum class Side
{
    plugin,
    host,
    loader,
    library
};

// What all the blocks did, and the locks the plug-in is allowed.
struct Watch
{
    Watch (const juce::String& formatName, const juce::String& folder)
        : habits (frameworkHabits.at (formatName)), pluginFolder (folder)
    {
        Dl_info info {};
        if (dladdr ((const void*) &audioBufferBytes, &info) != 0)
            hostBase = info.dli_fbase;
    }

    const FrameworkHabits habits;
    const juce::String pluginFolder;
    const void* hostBase = nullptr;
    const void* loaderBase = (const void*) getauxval (AT_BASE);
    std::map<const void*, Side> sides;

    const void* callbackLock = nullptr;
    const void* callbackLockCaller = nullptr;
    std::map<const Parameter*, std::vector<const void*>> parameterLocks;

    long counts[(int) Kind::count] {}, hostCounts[(int) Kind::count] {};
    long callbackLocks = 0, parameterLockCount = 0, busMappingCopies = 0, longerBlockReallocations = 0, threadLocalBlocks = 0;
    long contended = 0, switches = 0, faults = 0;
    int blocks = 0, blocksAfterChanges = 0, concurrentBlocks = 0, concurrentBlocksReached = 0;

    void fault (const juce::String& what)
    {
        if (++faults <= 20)
            std::cerr << "FAIL: block " << blocks << ": " << what << "\n";
    }

    Side sideOf (const void* caller)
    {
        const auto [it, isNew] = sides.try_emplace (caller, Side::library);
        if (isNew)
        {
            Dl_info info {};
            if (dladdr (caller, &info) != 0 && info.dli_fname != nullptr)
            {
                if (juce::String (info.dli_fname).startsWith (pluginFolder))
                    it->second = Side::plugin;
                else if (info.dli_fbase == hostBase)
                    it->second = Side::host;
                else if (info.dli_fbase == loaderBase)
                    it->second = Side::loader;
            }
        }
        return it->second;
    }

    bool isParameterLock (const void* lock) const
    {
        for (const auto& entry : parameterLocks)
            if (std::find (entry.second.begin(), entry.second.end(), lock) != entry.second.end())
                return true;
        return false;
    }

    // One block's report against the rules at the top. 'changed' holds the
    // parameters the host may have changed for this block; 'learning' is the
    // one changed alone, whose locks are learnt here: two for the processor's
    // own (the parameter's and the value tree state's), at most one for the
    // wrapper's bypass (LV2 reads it from a port).
    void judge (const Report& report, const Block& block, const std::vector<const Parameter*>& changed,
                const Parameter* learning, bool learningIsProcessorParameter)
    {
        switches += block.voluntarySwitches;
        if (block.voluntarySwitches != 0)
            fault ("the audio thread blocked (" + juce::String (block.voluntarySwitches) + " voluntary context switches)");
        if (report.numEvents > Report::maxEvents)
            fault (juce::String (report.numEvents) + " events in one block, more than are told apart");

        std::vector<const void*> allowedLocks;
        for (auto* p : changed)
            if (const auto it = parameterLocks.find (p); it != parameterLocks.end())
                allowedLocks.insert (allowedLocks.end(), it->second.begin(), it->second.end());

        std::vector<const void*> learnt;
        int callbackLocksNow = 0, frameworkAllocations = 0, frees = 0;
        bool busMappingCopied = false, reallocated = false;

        for (int i = 0; i < std::min (report.numEvents, Report::maxEvents); ++i)
        {
            const auto& e = report.events[i];
            const auto side = sideOf (e.caller);
            if (side == Side::host)
            {
                ++hostCounts[(int) e.kind];
                continue;
            }

            ++counts[(int) e.kind];
            contended += e.contended ? 1 : 0;

            if (e.kind == Kind::mutexLock)
            {
                if (e.contended || side != Side::plugin)
                    fault (describe (e));

                if (callbackLock == nullptr) // the first block: nothing changed, so its one lock is the callback lock
                {
                    callbackLock = e.object;
                    callbackLockCaller = e.caller;
                }

                if (e.object == callbackLock)
                {
                    ++callbackLocksNow;
                    ++callbackLocks;
                }
                else if (const auto allowed = std::find (allowedLocks.begin(), allowedLocks.end(), e.object); allowed != allowedLocks.end())
                {
                    allowedLocks.erase (allowed);
                    ++parameterLockCount;
                }
                else if (learning != nullptr && ! isParameterLock (e.object)
                         && std::find (learnt.begin(), learnt.end(), e.object) == learnt.end())
                {
                    learnt.push_back (e.object);
                    ++parameterLockCount;
                }
                else
                {
                    fault ("a lock no parameter change explains: " + describe (e));
                }
            }
            else if (e.kind == Kind::allocation)
            {
                const auto bytes = (size_t) e.object;
                if (habits.copiesBusMappingEachBlock && side == Side::plugin && bytes == 2 * sizeof (int) && ! busMappingCopied)
                {
                    busMappingCopied = true;
                    ++busMappingCopies;
                    ++frameworkAllocations;
                }
                else if (habits.reallocatesOnLongerBlock && side == Side::plugin && block.numSamples > block.previousNumSamples
                         && bytes == audioBufferBytes (2, block.numSamples) && ! reallocated)
                {
                    reallocated = true;
                    ++longerBlockReallocations;
                    ++frameworkAllocations;
                }
                else if (habits.allocatesThreadLocalsOnce && side == Side::loader && threadLocalBlocks == 0)
                {
                    ++threadLocalBlocks;
                }
                else
                {
                    fault (describe (e));
                }
            }
            else if (e.kind == Kind::deallocation && side == Side::plugin && frees < frameworkAllocations)
            {
                ++frees; // the wrapper's own allocation going again
            }
            else
            {
                fault (describe (e));
            }
        }

        if (callbackLocksNow != 1)
            fault ("the callback lock was taken " + juce::String (callbackLocksNow) + " times");
        if (learning != nullptr)
        {
            if (learningIsProcessorParameter ? learnt.size() != 2 : learnt.size() > 1)
                fault ("the change of \"" + learning->getName (50) + "\" took " + juce::String ((int) learnt.size())
                       + " locks besides the callback lock");
            parameterLocks[learning] = learnt;
        }

        ++blocks;
    }
};

//==============================================================================
// The hosted plug-in on the audio thread, and one block at a time through it.
struct Rig
{
    Rig (const Interposer& i, juce::AudioPluginInstance& p) : interposer (i), plugin (p)
    {
        juce::Random random (3);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < source.getNumSamples(); ++s)
                source.setSample (c, s, random.nextFloat() - 0.5f);
    }

    // One block, armed for exactly the call into the hosted plug-in.
    Block process()
    {
        static constexpr int sizes[] = { 512, 64, 1, 256, 480, 7, 128 };
        const Block shape { sizes[(size_t) next % std::size (sizes)], previous, 0 };
        ++next;
        previous = shape.numSamples;

        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, 0, source, c, 0, shape.numSamples);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, shape.numSamples);

        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);
        interposer.arm (&report);
        plugin.processBlock (block, midi);
        interposer.disarm();
        getrusage (RUSAGE_THREAD, &after);
        return { shape.numSamples, shape.previousNumSamples, after.ru_nvcsw - before.ru_nvcsw };
    }

    const Interposer& interposer;
    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> source { 2, 512 }, audio { 2, 512 };
    juce::MidiBuffer midi;
    Report report;
    int next = 0, previous = 512; // as prepared
};

// The host changes parameters between blocks, as automation does: first one
// at a time (each one's locks are learnt), then a few at random, with the
// bypass on for 20 blocks in every 500.
void changesBetweenBlocks (Rig& rig, Watch& watch, int numBlocks)
{
    auto* bypass = rig.plugin.getBypassParameter();
    auto parameters = rig.plugin.getParameters();
    if (bypass != nullptr)
        parameters.addIfNotAlreadyThere (bypass);

    juce::Random random (11);
    std::vector<const Parameter*> changed;
    changed.reserve ((size_t) parameters.size());

    for (int block = 0; block < numBlocks; ++block)
    {
        changed.clear();
        const auto change = [&] (Parameter* p, float value)
        {
            p->setValue (value);
            changed.push_back (p);
        };

        Parameter* learning = nullptr;
        if (block >= 1 && block <= parameters.size())
        {
            learning = parameters[block - 1];
            change (learning, learning->getValue() < 0.5f ? 0.8f : 0.2f);
        }
        else if (block > parameters.size())
        {
            for (auto* p : parameters)
                if (p != bypass && random.nextInt (4) == 0)
                    change (p, random.nextFloat());

            const float bypassed = block % 500 < 20 ? 1.0f : 0.0f;
            if (bypass != nullptr && bypass->getValue() != bypassed)
                change (bypass, bypassed);
        }

        watch.judge (rig.report, rig.process(), changed, learning, learning != bypass);
        watch.blocksAfterChanges += changed.empty() ? 0 : 1;
    }
}

// Another thread sets the processor's parameters while the blocks run, until
// enough blocks have received changes.
void changesFromAnotherThread (Rig& rig, Watch& watch, int minimumBlocks, int minimumReached)
{
    std::vector<Parameter*> own;
    for (auto* p : rig.plugin.getParameters())
        if (p != rig.plugin.getBypassParameter())
            own.push_back (p);
    const std::vector<const Parameter*> mayChange (own.begin(), own.end());

    std::atomic<bool> running { true };
    std::thread automation ([&]
    {
        juce::Random random (5);
        while (running)
        {
            for (auto* p : own)
                p->setValue (random.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });

    constexpr int mostBlocks = 500000;
    while (watch.concurrentBlocks < mostBlocks && (watch.concurrentBlocks < minimumBlocks || watch.concurrentBlocksReached < minimumReached))
    {
        const auto before = watch.parameterLockCount;
        watch.judge (rig.report, rig.process(), mayChange, nullptr, false);
        ++watch.concurrentBlocks;
        watch.concurrentBlocksReached += watch.parameterLockCount > before ? 1 : 0;
    }

    running = false;
    automation.join();

    if (watch.concurrentBlocksReached < minimumReached)
        watch.fault ("the other thread's changes reached only " + juce::String (watch.concurrentBlocksReached) + " blocks");
}

void printSummary (const juce::String& formatName, const Watch& watch)
{
    int numParameterLocks = 0;
    for (const auto& entry : watch.parameterLocks)
        numParameterLocks += (int) entry.second.size();

    std::cout << formatName << " realtime: " << watch.blocks << " blocks, " << watch.blocks - watch.concurrentBlocks
              << " with changes between them (" << watch.blocksAfterChanges << " after a change), " << watch.concurrentBlocks
              << " while another thread changed parameters (" << watch.concurrentBlocksReached << " received changes)\n"
              << "  the plug-in's calls: " << countsText (watch.counts) << "\n"
              << "    mutex locks: the callback lock " << hex (watch.callbackLock) << " (" << whereIs (watch.callbackLockCaller) << ") "
              << watch.callbackLocks << ", the locks of changed parameters (" << numParameterLocks << " locks for "
              << (int) watch.parameterLocks.size() << " parameters) " << watch.parameterLockCount << ", contended " << watch.contended << "\n"
              << "    the wrapper's allocations: bus mapping copies " << watch.busMappingCopies << ", buffer reallocations for a longer block "
              << watch.longerBlockReallocations << ", the loader's thread-local block " << watch.threadLocalBlocks << "\n"
              << "    voluntary context switches during the calls: " << watch.switches << "\n"
              << "  the hosting classes' calls (not judged): " << countsText (watch.hostCounts) << "\n";
}
} // namespace

int run (hosting::Loader& loader, const juce::String& formatName, const juce::String& pluginFolder)
{
    const Interposer interposer;
    if (! interposer.loaded())
    {
        std::cerr << "FAIL: the real-time interposer is not loaded; run with "
                     "LD_PRELOAD=<path to liborvantel_realtime_interposer.so>\n";
        return 1;
    }

    if (frameworkHabits.count (formatName) == 0)
    {
        std::cerr << "FAIL: no real-time check for " << formatName << "\n";
        return 1;
    }

    hosting::Checks check;
    selfTest (interposer, check);

    constexpr double rate = 48000.0;
    auto plugin = loader.load (rate, 512);
    if (plugin == nullptr)
        return 1;
    plugin->setPlayConfigDetails (2, 2, rate, 512);
    plugin->prepareToPlay (rate, 512);

    Rig rig (interposer, *plugin);
    Watch watch (formatName, juce::File::getCurrentWorkingDirectory().getChildFile (pluginFolder).getFullPathName());

    // The audio thread is a thread of its own, as in a host; the message thread waits.
    std::thread audioThread ([&]
    {
        changesBetweenBlocks (rig, watch, 4000);
        changesFromAnotherThread (rig, watch, 4000, 1000);
    });
    audioThread.join();
    plugin->releaseResources();

    printSummary (formatName, watch);
    check (watch.faults == 0, juce::String (watch.faults) + " faults in the blocks");
    std::cout << formatName << " realtime: " << (check.failures == 0 ? "ok" : "FAILED") << "\n";
    return check.failures == 0 ? 0 : 1;
}
} // namespace realtime_check
