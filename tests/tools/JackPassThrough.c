// The least a JACK effect can do: copies in_1/in_2 to out_1/out_2, nothing
// else. The soak test runs it in the program's place to learn how many xruns
// the machine and the test itself cause.
//
//   JackPassThrough [client name]      default "PassThrough"; quits on SIGTERM or SIGINT
#include <jack/jack.h>

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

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

// Without its server there is nothing left to do: quit as if asked to.
static void serverGone (void* unused)
{
    (void) unused;
    kill (getpid(), SIGTERM);
}

int main (int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "PassThrough";

    // Block the quit signals before JACK starts its threads, so that only
    // sigwait below ever sees them.
    sigset_t quitSignals;
    sigemptyset (&quitSignals);
    sigaddset (&quitSignals, SIGTERM);
    sigaddset (&quitSignals, SIGINT);
    pthread_sigmask (SIG_BLOCK, &quitSignals, NULL);

    jack_status_t status;
    jack_client_t* client = jack_client_open (name, JackNoStartServer | JackUseExactName, &status);

    if (client == NULL)
    {
        fprintf (stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        char portName[16];
        snprintf (portName, sizeof (portName), "in_%d", channel + 1);
        inputs[channel] = jack_port_register (client, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        snprintf (portName, sizeof (portName), "out_%d", channel + 1);
        outputs[channel] = jack_port_register (client, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (inputs[channel] == NULL || outputs[channel] == NULL)
        {
            fprintf (stderr, "could not register the ports\n");
            jack_client_close (client);
            return 1;
        }
    }

    jack_on_shutdown (client, serverGone, NULL);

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
