/*
 * Reads a stereo WAV file into memory, runs it through a hosted plug-in in place and writes the
 * result as a new file. The automation list is parsed in full before processing starts, then one
 * forward-moving index hands out its changes as the render reaches them. A return of 0 means the
 * output was written, 1 that a step failed.
 */
#include "AutomationRender.h"

namespace automation_render
{
namespace
{
constexpr int blockSize = 64;

struct Change
{
    juce::int64 frame;
    juce::AudioProcessorParameter* parameter;
    float normalised;
};
} // namespace

int run (hosting::Loader& loader, const juce::File& input, const juce::File& automation, const juce::File& output)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (input), true));
    if (reader == nullptr || reader->numChannels != 2)
        return 1;

    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    auto plugin = loader.load (reader->sampleRate, blockSize);
    if (plugin == nullptr)
        return 1;

    std::vector<Change> changes;
    juce::StringArray lines;
    automation.readLines (lines);
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        // Lines without exactly three fields, such as blank ones, are skipped, but an unknown id
        // ends the run.
        if (fields.size() != 3)
            continue;
        const auto spec = hosting::expectedParameters().find (fields[1]);
        auto* p = spec != hosting::expectedParameters().end() ? hosting::findByName (*plugin, spec->second.name) : nullptr;
        if (p == nullptr)
            return 1;
        changes.push_back ({ fields[0].getLargeIntValue(), p, fields[2].getFloatValue() });
    }

    plugin->setPlayConfigDetails (2, 2, reader->sampleRate, blockSize);
    plugin->prepareToPlay (reader->sampleRate, blockSize);
    juce::MidiBuffer midi;
    size_t next = 0;

    // Blocks of 64 frames, split where a change falls inside one, as hosts
    // with sample-accurate automation split them.
    for (int start = 0; start < audio.getNumSamples();)
    {
        // The index never goes back, so the list must be in frame order. Once this loop is done
        // the next change lies after start, which keeps the block below from being empty.
        for (; next < changes.size() && changes[next].frame <= start; ++next)
            changes[next].parameter->setValueNotifyingHost (changes[next].normalised);

        // With start at 70 the block would end at 128; a change at frame 100 cuts it to 70-100,
        // and the next runs 100-128, back on the grid.
        auto end = std::min ((start / blockSize + 1) * blockSize, audio.getNumSamples());
        if (next < changes.size() && changes[next].frame < end)
            end = (int) changes[next].frame;
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, end - start);
        plugin->processBlock (block, midi);
        start = end;
    }
    plugin->releaseResources();

    // The output stream appends to an existing file, so an old render has to go first.
    output.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (output), reader->sampleRate, 2, 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) ? 0 : 1;
}
} // namespace automation_render
