/*
 * Answers whether an arrow key is held by asking the X server. The virtual key becomes a keysym,
 * the keyboard mapping tells which keycodes produce that keysym, and the keymap tells which
 * keycodes are down.
 */
#include "platform/KeyState.h"

#include "platform/DialogEvent.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// X keysyms of the arrow keys.
std::uint32_t KeysymOf(UINT virtualKey) {
    switch (virtualKey) {
    case VK_LEFT: return 0xff51;
    case VK_UP: return 0xff52;
    case VK_RIGHT: return 0xff53;
    case VK_DOWN: return 0xff54;
    default: return 0;
    }
}

// xcb hands out replies allocated with malloc, so they are released with free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

}  // namespace

KeyDown KeyIsDown(UINT virtualKey) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    const std::uint32_t keysym = KeysymOf(virtualKey);
    // Zero must not reach the search: unassigned places in the mapping hold keysym 0 and would
    // match.
    if (c == nullptr || keysym == 0)
        return KeyDown::Unknown;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint8_t first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const xcb_get_keyboard_mapping_cookie_t mappingAsked = xcb_get_keyboard_mapping(c, first, count);
    // Both requests are sent before either reply is awaited, so they share one wait.
    const xcb_query_keymap_cookie_t keymapAsked = xcb_query_keymap(c);
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply> mapping(
        xcb_get_keyboard_mapping_reply(c, mappingAsked, nullptr));
    const std::unique_ptr<xcb_query_keymap_reply_t, FreeReply> keymap(xcb_query_keymap_reply(c, keymapAsked, nullptr));
    if (mapping == nullptr || keymap == nullptr || mapping->keysyms_per_keycode == 0)
        return KeyDown::Unknown;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    // Any key that makes the keysym counts.
    for (int i = 0; i < length; ++i) {
        if (keysyms[i] != keysym)
            continue;
        // Each keycode owns keysyms_per_keycode entries in a row. With first 8 and 7 entries each,
        // i = 735 gives 8 + 105 = 113, which is bit 1 of keymap byte 14.
        const int keycode = first + i / mapping->keysyms_per_keycode;
        if (keymap->keys[keycode / 8] & (1u << (keycode % 8)))
            return KeyDown::Yes;
    }
    // Also the answer when no key produces the keysym.
    return KeyDown::No;
}
