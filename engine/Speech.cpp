#include "Speech.h"

#if ORVANTEL_SPEECH
#include <espeak-ng/speak_lib.h>
#endif

#include <map>
#include <mutex>
#include <tuple>

namespace speech
{
#if ORVANTEL_SPEECH
namespace
{
// espeak-ng keeps its state in globals: every use takes this lock.
std::mutex& lock()
{
    static std::mutex m;
    return m;
}

#if JUCE_WINDOWS
constexpr const char* missingData = "espeak-ng's data is not beside the program (espeak-ng-data): install Orvantel again";
#else
constexpr const char* missingData = "speech needs espeak-ng's data: install the package espeak-ng-data (apt install espeak-ng-data)";
#endif

// Speech kept for later runs, up to this many samples in all (then made afresh).
constexpr size_t keptSamples = 32 * 1024 * 1024;

struct State
{
    int rate = 0; // espeak-ng's, once it has started
    bool failed = false;
    std::map<std::tuple<juce::String, juce::String, int>, std::shared_ptr<const std::vector<float>>> kept;
    size_t keptSize = 0;
    std::vector<float>* collecting = nullptr;
    size_t limit = 0;
};

State& state()
{
    static State s;
    return s;
}

// Runs with the lock held.
int collect (short* wav, int count, espeak_EVENT*)
{
    auto& s = state();
    if (wav == nullptr || s.collecting == nullptr)
        return 0;
    for (int i = 0; i < count && s.collecting->size() < s.limit; ++i)
        s.collecting->push_back ((float) wav[i] / 32768.0f);
    return s.collecting->size() < s.limit ? 0 : 1; // 1: stop, the text is far too long
}

bool start()
{
    auto& s = state();
    if (s.rate > 0)
        return true;
    if (s.failed)
        return false;
#if JUCE_WINDOWS
    // The data lies beside the program; espeak-ng takes the folder that holds it.
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getFullPathName();
    const auto path = folder.toRawUTF8();
#else
    const char* path = nullptr; // its own place (or ESPEAK_DATA_PATH)
#endif
    const auto rate = espeak_Initialize (AUDIO_OUTPUT_SYNCHRONOUS, 0, path, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0)
    {
        s.failed = true;
        return false;
    }
    espeak_SetSynthCallback (collect);
    s.rate = rate;
    return true;
}

juce::StringArray languagesLocked()
{
    juce::StringArray names;
    if (const auto* const* voices = espeak_ListVoices (nullptr))
        for (; *voices != nullptr; ++voices)
        {
            // Pairs of a priority byte and a language, ending with a zero byte.
            for (const char* entry = (*voices)->languages; entry != nullptr && *entry != 0;)
            {
                const juce::String language (entry + 1);
                if (language.isNotEmpty())
                    names.addIfNotAlreadyThere (language);
                entry += 1 + strlen (entry + 1) + 1;
            }
        }
    names.sort (true);
    return names;
}
} // namespace

juce::StringArray installedVoices()
{
    const std::lock_guard guard (lock());
    if (! start())
        return {};
    return languagesLocked();
}

std::optional<juce::String> say (const juce::String& text, const juce::String& voice, int wordsPerMinute, Spoken& spoken)
{
    const std::lock_guard guard (lock());
    if (! start())
        return juce::String (missingData);
    auto& s = state();
    const auto key = std::make_tuple (text, voice, wordsPerMinute);
    if (auto kept = s.kept.find (key); kept != s.kept.end())
    {
        spoken = { kept->second, (double) s.rate };
        return std::nullopt;
    }

    if (espeak_SetVoiceByName (voice.toRawUTF8()) != EE_OK)
        return "espeak-ng has no voice \"" + voice + "\"; the voices installed are " + languagesLocked().joinIntoString (", ")
               + " (a variant may follow a +, as in en+f3)";
    espeak_SetParameter (espeakRATE, wordsPerMinute, 0);

    auto samples = std::make_shared<std::vector<float>>();
    // A thousand characters take a few minutes at the slowest rate: ten is far past any.
    s.collecting = samples.get();
    s.limit = (size_t) s.rate * 600;
    const auto utf8 = text.toStdString();
    const auto result = espeak_Synth (utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    s.collecting = nullptr;
    if (result != EE_OK)
        return juce::String ("espeak-ng could not speak it");
    // The silence espeak-ng leaves at the end is not part of the cue.
    while (! samples->empty() && samples->back() == 0.0f)
        samples->pop_back();
    if (samples->empty())
        return juce::String ("espeak-ng made no sound of it");

    if (s.keptSize + samples->size() > keptSamples)
        s.kept.clear(), s.keptSize = 0;
    s.kept[key] = samples;
    s.keptSize += samples->size();
    spoken = { samples, (double) s.rate };
    return std::nullopt;
}
#else
std::optional<juce::String> say (const juce::String&, const juce::String&, int, Spoken&)
{
    return juce::String ("this build of Orvantel does not speak (it was built without espeak-ng)");
}

juce::StringArray installedVoices()
{
    return {};
}
#endif
} // namespace speech
