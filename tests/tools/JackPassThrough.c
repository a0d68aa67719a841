// The least a JACK effect can do: copies in_1/in_2 to out_1/out_2, nothing
// else. The soak test runs it in the program's place to learn how many xruns
// the machine and the test itself cause.
//
//   JackPassThrough [client name]      default "PassThrough"; quits on SIGTERM or SIGINT
#include "JackStereoClient.h"

#include <string.h>

enum
{
    numChannels = 2
};

static jack_port_t* inputs[numChannels];
static jack_port_t* outputs[numChannels];

static int process (jack_nframes_t frames, void* unused)
{
    (void) unused;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const jack_default_audio_sample_t* in = jack_port_get_buffer (inputs[channel], frames);
        jack_default_audio_sample_t* out = jack_port_get_buffer (outputs[channel], frames);
        memcpy (out, in, sizeof (jack_default_audio_sample_t) * frames);
    }

    return 0;
}

int main (int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "PassThrough";

    sigset_t quitSignals;
    jack_client_t* client = openJackStereoClient (name, "in_%d", "out_%d", inputs, outputs, &quitSignals);

    if (client == NULL)
        return 1;

    if (jack_set_process_callback (client, process, NULL) != 0 || jack_activate (client) != 0)
    {
        fprintf (stderr, "could not activate\n");
        jack_client_close (client);
        return 1;
    }

    int received = 0;
    sigwait (&quitSignals, &received);

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
