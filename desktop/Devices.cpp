#include "Devices.h"

#include <iostream>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace devices
{
using command_line::Failure;

namespace
{
// The JACK library prints to the terminal whenever no server answers, which
// is the usual case on a desktop with ALSA alone; what matters reaches the
// user as our own one-line errors.
void quietenJack()
{
#if JUCE_LINUX
    using Printer = void (*) (const char*);
    static auto* library = dlopen ("libjack.so.0", RTLD_LAZY); // the one the framework loads, kept loaded
    if (library == nullptr)
        return;
    for (const auto* setter : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* set = reinterpret_cast<void (*) (Printer)> (dlsym (library, setter)))
            set ([] (const char*) {});
#endif
}
} // namespace

// The device asked for, else a running JACK server, else ALSA's default
// device; elsewhere the system's default device.
Choice choose (juce::AudioDeviceManager& devices, const juce::String& asked)
{
    quietenJack();
    auto& types = devices.getAvailableDeviceTypes();
    for (auto* type : types)
        type->scanForDevices();

    if (asked.isNotEmpty())
    {
        for (auto* type : types)
            if (type->getDeviceNames (false).contains (asked))
                return { type->getTypeName(), asked };
        throw Failure { "no audio output device named \"" + asked + "\" (see --list-devices)" };
    }

    auto defaultOf = [] (juce::AudioIODeviceType& type) -> Choice
    {
        const auto names = type.getDeviceNames (false);
        if (names.isEmpty())
            return {};
        if (type.getTypeName() == "JACK" && names.contains ("system"))
            return { type.getTypeName(), "system" };
        return { type.getTypeName(), names[juce::jlimit (0, names.size() - 1, type.getDefaultDeviceIndex (false))] };
    };

    for (const auto* preferred : { "JACK", "ALSA" })
        for (auto* type : types)
            if (type->getTypeName() == preferred)
                if (auto choice = defaultOf (*type); choice.device.isNotEmpty())
                    return choice;

    for (auto* type : types)
        if (auto choice = defaultOf (*type); choice.device.isNotEmpty())
            return choice;
    throw Failure { "no audio output device found (start a JACK server, or see --list-devices)" };
}

void list (juce::AudioDeviceManager& devices)
{
    quietenJack();
    int found = 0;
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames (false))
            std::cout << type->getTypeName() << ": " << name << "\n", ++found;
    }
    if (found == 0)
        std::cout << "no audio output devices found\n";
}

// Opens the device through the device manager's own saved-setup path, so
// the framework opens it once, with two outputs and no inputs.
juce::AudioIODevice& open (juce::AudioDeviceManager& devices, const Choice& choice, std::optional<double> rate)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", choice.type);
    setup.setAttribute ("audioOutputDeviceName", choice.device);
    setup.setAttribute ("audioInputDeviceName", "");
    setup.setAttribute ("audioDeviceOutChans", "11");
    setup.setAttribute ("audioDeviceInChans", "0");
    if (rate)
        setup.setAttribute ("audioDeviceRate", *rate);

    const auto error = devices.initialise (0, 2, &setup, false);
    auto* device = devices.getCurrentAudioDevice();
    if (error.isNotEmpty() || device == nullptr || ! device->isOpen())
        throw Failure { "cannot open the audio device \"" + choice.device + "\" (" + choice.type + ")"
                        + (error.isNotEmpty() ? ": " + error : juce::String()) };
    return *device;
}
} // namespace devices
