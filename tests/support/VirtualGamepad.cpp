/*
 * Plugs a virtual joystick into SDL and feeds it button and axis values as if a person held it.
 * The first use starts SDL and registers a mapping for the pad's GUID; each later pad has the same
 * description and so is recognised as a game controller. The open joystick pointer marks a plugged
 * pad: without it the setters and Unplug do nothing.
 */
#include "tests/support/VirtualGamepad.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int Axes = 4, Buttons = 6;
// These numbers must agree with leftshoulder:b4, leftx:a2 and lefty:a3 in the mapping that
// StartSdl adds.
constexpr int LeftShoulderButton = 4;
constexpr int LeftXAxis = 2, LeftYAxis = 3;

SDL_VirtualJoystickDesc Description() {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // a game controller only through the mapping below
    desc.naxes = Axes;
    desc.nbuttons = Buttons;
    desc.vendor_id = 0x1209;
    desc.product_id = 0x7e57;
    desc.name = "trundel test pad";
    return desc;
}

int Attach() {
    const SDL_VirtualJoystickDesc desc = Description();
    return SDL_JoystickAttachVirtualEx(&desc);
}

// SDL stays up for the whole test program, so the mapping added once stays known.
// Its GUID comes from a first pad plugged in and out at once.
bool StartSdl() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    const int index = Attach();
    if (index < 0)
        return false;
    // A GUID is written as 32 hex digits and a final null.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    SDL_JoystickDetachVirtual(index);
    const std::string mapping = std::string(guid) +
                                ",trundel test pad,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,"
                                "rightx:a0,righty:a1,leftx:a2,lefty:a3,";
    // SDL answers 1 for a new mapping, 0 for an updated one and -1 for an error.
    return SDL_GameControllerAddMapping(mapping.c_str()) >= 0;
}

int IndexOf(SDL_JoystickID id) {
    // Device indices shift as joysticks come and go, while the instance id stays, so the index is
    // looked up just before it is used.
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == id)
            return index;
    return -1;
}

}  // namespace

bool VirtualGamepad::Supported() {
    // A static local runs StartSdl once; a failure is remembered too and not tried again.
    static const bool started = StartSdl();
    return started;
}

VirtualGamepad::VirtualGamepad() {
    if (!Supported())
        return;
    const int index = Attach();
    if (index < 0) {
        ADD_FAILURE() << "no virtual pad: " << SDL_GetError();
        return;
    }
    EXPECT_TRUE(SDL_IsGameController(index)) << "the mapping did not take";
    joystick = SDL_JoystickOpen(index);
    id = SDL_JoystickInstanceID(joystick);
}

VirtualGamepad::~VirtualGamepad() { Unplug(); }

bool VirtualGamepad::Followed() const { return joystick != nullptr && SDL_GameControllerFromInstanceID(id) != nullptr; }

void VirtualGamepad::SetDeadMan(bool held) {
    if (joystick != nullptr)
        SDL_JoystickSetVirtualButton(joystick, LeftShoulderButton, held ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualGamepad::SetStick(int x, int y) {
    if (joystick == nullptr)
        return;
    // The cast keeps 16 bits, so a value out of range wraps: 32768 would become -32768, the
    // opposite end of the axis.
    SDL_JoystickSetVirtualAxis(joystick, LeftXAxis, static_cast<Sint16>(x));
    SDL_JoystickSetVirtualAxis(joystick, LeftYAxis, static_cast<Sint16>(y));
}

void VirtualGamepad::Unplug() {
    if (joystick == nullptr)
        return;
    SDL_JoystickClose(joystick);
    // Cleared so that the destructor does nothing after an explicit Unplug.
    joystick = nullptr;
    const int index = IndexOf(id);
    if (index >= 0)
        SDL_JoystickDetachVirtual(index);
}
