#include "ExportJob.h"

ExportJob::ExportJob (const sequence::Sequence& sequence, const juce::File& sequenceFile, const juce::File& output, const ExportOptions& chosen) : target (output)
{
    command_line::RunOptions options;
    options.sequenceFile = sequenceFile;
    if (chosen.rate > 0)
        options.rate = chosen.rate;
    prepared = command_line::settle (options, sequence);
    command_line::openInput (prepared, true);
    file_export::Request request;
    request.output = target;
    request.replace = true; // the dialog asked before replacing
    if (ExportOptions::hasDepths (chosen.extension))
        request.bits = chosen.bits;
    if (ExportOptions::isLossy (chosen.extension))
        request.quality = chosen.quality / 10.0;
    file = file_export::prepare (prepared, options, request);
    const auto& job = file.job;
    engine = std::make_unique<renderer::Engine> (*job.sequence, job.startValues, job.sampleRate, job.frames, job.noise, job.seed, job.fadeSeconds, job.cues);
    file.job.engine = engine.get();
    thread = std::thread ([this] { run(); });
}

ExportJob::~ExportJob()
{
    cancel();
    thread.join();
}

double ExportJob::progress() const
{
    return file.frames > 0 ? juce::jlimit (0.0, 1.0, (double) framesDone.load() / (double) file.frames) : 0.0;
}

void ExportJob::run()
{
    try
    {
        const auto written = file_export::write (file, prepared, [this] (juce::int64 frames) { framesDone.store (frames); }, stop);
        if (written.stopped)
            message = "Export cancelled: " + target.getFileName() + " was not written";
        else
        {
            ok = true;
            message = "Exported " + target.getFullPathName() + ": " + sequence::formatTime ((double) written.result.frames / written.rate, 3)
                      + " of " + written.formatName + " at " + juce::String (written.rate, 0) + " Hz"
                      + (written.result.clipped > 0 ? "; " + juce::String (written.result.clipped) + " samples clipped at the +-1 limit" : juce::String());
        }
    }
    catch (const command_line::Failure& failure)
    {
        file.output->abandon();
        message = "Export failed: " + failure.message;
    }
    done.store (true);
}
