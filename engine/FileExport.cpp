#include "FileExport.h"

namespace file_export
{
using command_line::Failure;

Written write (command_line::Run& run, const command_line::RunOptions& options, const Request& request,
               const std::function<void (juce::int64, double)>& starting, const renderer::Progress& progress,
               const std::atomic<bool>& stop)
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
    const auto frames = run.frames - run.firstFrame;

    audio_files::OutputFormat format;
    if (auto problem = audio_files::formatFor (request.output, request.bits, rate, frames, format))
        throw Failure { problem->message, 2 };

    std::unique_ptr<audio_files::Output> output;
    const audio_files::Tags tags { request.title.isNotEmpty() ? request.title : run.sequence.title, run.sequence.description };
    if (auto problem = audio_files::Output::create (request.output, format, rate, request.replace, run.seed, tags, request.quality, output))
        throw Failure { problem->message };

    renderer::Job job;
    job.startValues = run.start;
    job.sequence = &run.sequence;
    job.sampleRate = rate;
    job.frames = run.frames;
    job.firstFrame = run.firstFrame;
    job.input = run.input.get();
    job.noise = run.noise;
    job.seed = run.seed;
    job.fadeSeconds = run.fadeSeconds;
    job.output = output.get();
    job.automationLog = request.automationLog;

    if (starting)
        starting (frames, rate);

    Written written;
    written.formatName = format.name;
    written.rate = rate;

    // A stream that cannot seek is read up to --from, which can take a while.
    if (auto problem = command_line::startInput (run, stop); problem && ! stop.load())
        throw Failure { problem->message };

    written.result = renderer::render (job, progress, stop);
    if (written.result.interrupted || stop.load())
    {
        output->abandon();
        written.stopped = true;
        return written;
    }
    if (written.result.problem)
        throw Failure { written.result.problem->message };
    if (auto problem = output->finish())
        throw Failure { problem->message };
    return written;
}
} // namespace file_export
