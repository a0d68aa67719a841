#include "FileExport.h"

namespace file_export
{
using command_line::Failure;

Prepared prepare (command_line::Run& run, const command_line::RunOptions& options, const Request& request)
{
    // The rate: the input's, where the output format takes it (Opus and MP3
    // take only some rates), unless one is asked for.
    const auto extension = request.output.getFileExtension().toLowerCase();
    const auto outputTakes = [&] (double hz)
    {
        return hz >= 8000.0 && hz <= 384000.0 && (extension != ".opus" || audio_files::isOpusRate ((int) hz))
               && (extension != ".mp3" || audio_files::isMp3Rate ((int) hz));
    };
    const auto rate = command_line::preferredRate (run, options, outputTakes);
    command_line::complete (run, options, rate);

    Prepared prepared;
    prepared.rate = rate;
    prepared.frames = run.frames - run.firstFrame;
    audio_files::OutputFormat format;
    if (auto problem = audio_files::formatFor (request.output, request.bits, rate, prepared.frames, format))
        throw Failure { problem->message, 2 };
    prepared.formatName = format.name;

    const audio_files::Tags tags { request.title.isNotEmpty() ? request.title : run.sequence.title, run.sequence.description };
    if (auto problem = audio_files::Output::create (request.output, format, rate, request.replace, run.seed, tags, request.quality, prepared.output))
        throw Failure { problem->message };

    auto& job = prepared.job;
    job.startValues = run.start;
    job.sequence = &run.sequence;
    job.sampleRate = rate;
    job.frames = run.frames;
    job.firstFrame = run.firstFrame;
    job.input = run.input.get();
    job.layers = run.layers.get();
    job.cues = run.cues;
    job.noise = run.noise;
    job.seed = run.seed;
    job.fadeSeconds = run.fadeSeconds;
    job.output = prepared.output.get();
    job.automationLog = request.automationLog;
    return prepared;
}

Written write (Prepared& prepared, command_line::Run& run, const renderer::Progress& progress, const std::atomic<bool>& stop)
{
    Written written;
    written.formatName = prepared.formatName;
    written.rate = prepared.rate;

    // A stream that cannot seek is read up to --from, which can take a while.
    if (auto problem = command_line::startInput (run, stop); problem && ! stop.load())
        throw Failure { problem->message };

    written.result = renderer::render (prepared.job, progress, stop);
    if (written.result.interrupted || stop.load())
    {
        prepared.output->abandon();
        written.stopped = true;
        return written;
    }
    if (written.result.problem)
        throw Failure { written.result.problem->message };
    if (auto problem = prepared.output->finish())
        throw Failure { problem->message };
    return written;
}

Written write (command_line::Run& run, const command_line::RunOptions& options, const Request& request,
               const std::function<void (juce::int64, double)>& starting, const renderer::Progress& progress,
               const std::atomic<bool>& stop)
{
    auto prepared = prepare (run, options, request);
    if (starting)
        starting (prepared.frames, prepared.rate);
    return write (prepared, run, progress, stop);
}
} // namespace file_export
