#include "ExportJob.h"

ExportJob::ExportJob (sequence::Sequence s, const juce::File& file, const juce::File& output)
    : sequence (std::move (s)), sequenceFile (file), target (output)
{
    thread = std::thread ([this] { run(); });
}

ExportJob::~ExportJob()
{
    cancel();
    thread.join();
}

double ExportJob::progress() const
{
    const auto total = framesTotal.load();
    return total > 0 ? juce::jlimit (0.0, 1.0, (double) framesDone.load() / (double) total) : 0.0;
}

void ExportJob::run()
{
    try
    {
        command_line::RunOptions options;
        options.sequenceFile = sequenceFile;
        auto run = command_line::settle (options, sequence);
        command_line::openInput (run);
        file_export::Request request;
        request.output = target;
        request.replace = true; // the dialog asked before replacing
        const auto written = file_export::write (
            run, options, request, [this] (juce::int64 frames, double) { framesTotal.store (frames); },
            [this] (juce::int64 frames) { framesDone.store (frames); }, stop);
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
        message = "Export failed: " + failure.message;
    }
    catch (const std::exception& e)
    {
        message = "Export failed: " + juce::String (e.what());
    }
    done.store (true);
}
