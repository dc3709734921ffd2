/*
 * Polls one SDL game controller from a Qt timer and reports changes. Start brings up SDL and
 * creates the Sdl object, whose presence marks the gamepad as started; Stop undoes both. Poll does
 * the work in between: it drops a controller that has gone, looks for another, sets the timer's
 * pace, then compares a fresh reading with the stored one.
 */
#include "platform/Gamepad.h"

#include <QTimer>

#include <SDL.h>

struct Gamepad::Sdl {
    Listener listener;
    QTimer timer;
    SDL_GameController* controller = nullptr;
    GamepadState state;

    void Follow();
    void LetGo();
};

void Gamepad::Sdl::Follow() {
    // A controller that fails to open leaves the pointer null, so the search goes on to the next
    // index.
    for (int index = 0; index < SDL_NumJoysticks() && controller == nullptr; ++index)
        if (SDL_IsGameController(index))
            controller = SDL_GameControllerOpen(index);
}

void Gamepad::Sdl::LetGo() {
    if (controller != nullptr)
        SDL_GameControllerClose(controller);
    // Null makes Follow search again and keeps a second LetGo from closing the same controller
    // twice.
    controller = nullptr;
}

Gamepad::Gamepad() = default;

Gamepad::~Gamepad() { Stop(); }

BOOL Gamepad::Start(Listener listener) {
    // A second Start keeps the first listener and drops the new one.
    if (sdl != nullptr)
        return TRUE;
    // SDL's own SIGINT and SIGTERM handlers would turn them into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return FALSE;
    sdl = std::make_unique<Sdl>();
    sdl->listener = std::move(listener);
    sdl->timer.setInterval(IdlePollPeriod);
    QObject::connect(&sdl->timer, &QTimer::timeout, [this] { Poll(); });
    sdl->timer.start();
    // The first turn runs at once, so a controller already plugged in can reach the listener
    // before Start returns.
    Poll();
    return TRUE;
}

void Gamepad::Stop() {
    if (sdl == nullptr)
        return;
    sdl->timer.stop();
    // The controller is closed while SDL's subsystem is still up; quitting comes last.
    sdl->LetGo();
    sdl.reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void Gamepad::Poll() {
    if (sdl == nullptr)
        return;
    // Pumping updates the controllers and notices plugging. The state is read directly
    // below, so the queued events are of no use and are dropped before they pile up.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (sdl->controller != nullptr && !SDL_GameControllerGetAttached(sdl->controller))
        sdl->LetGo();
    // Runs in the same turn as the release above, so a swap to another controller is reported as
    // one change.
    if (sdl->controller == nullptr)
        sdl->Follow();
    const auto period = sdl->controller != nullptr ? PollPeriod : IdlePollPeriod;
    // Setting the interval restarts a running timer, so it is set only when the pace changes.
    if (sdl->timer.intervalAsDuration() != period)
        sdl->timer.setInterval(period);

    // With no controller this stays at its defaults, so unplugging with the button held reports it
    // released and the stick centred.
    GamepadState now;
    if (SDL_GameController* c = sdl->controller) {
        now.device = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        now.deadMan = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_LEFTSHOULDER) != 0;
        now.x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        now.y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    }
    if (now == sdl->state)
        return;
    // Stored before the call, so State() already agrees with what the listener is given.
    sdl->state = now;
    if (sdl->listener)
        sdl->listener(now);
}

std::chrono::milliseconds Gamepad::Period() const {
    return sdl != nullptr ? sdl->timer.intervalAsDuration() : std::chrono::milliseconds{0};
}

GamepadState Gamepad::State() const { return sdl != nullptr ? sdl->state : GamepadState{}; }
