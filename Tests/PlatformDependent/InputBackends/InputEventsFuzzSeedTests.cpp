// The seed corpus of FuzzInputEvents: one input per path from a device to the input manager and
// the GUI queue, written by the input layout's own writer, on each back-end. Run with
// QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the layout.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Fuzz/FuzzInputEventsInput.h"
#include "PlatformDependent/NativeWindow/WindowMessages.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

using namespace fuzzinputevents;

namespace
{
// Each builder below packs one event into a Record. PayloadReader takes fields back in sequence by
// type alone, so the order and width of the writes are the layout. The byte here is 0 for an
// ordinary frame; the paused seed writes 1 instead.
Record Update()
{
    return RecordWriter(kUpdate).Write<uint8_t>(0).Get();
}

// The symbol needs all 32 bits: SDL keycodes for keys without a character set bit 30, as
// SDLK_RCTRL does. The second byte stays 0 in these seeds. The round-trip test reads these five
// fields back in this order.
Record Key(bool down, SDL_Scancode scancode, SDL_Keycode symbol, uint16_t modifiers)
{
    return RecordWriter(kKey)
        .Write<uint8_t>(down ? 1 : 0)
        .Write<uint8_t>(0)
        .Write<uint16_t>(static_cast<uint16_t>(scancode))
        .Write<int32_t>(symbol)
        .Write<uint16_t>(modifiers)
        .Get();
}

// The mask after the position holds just this button, 1 << (button - 1), so SDL_BUTTON_X2 (5)
// gives 16. A release writes 0, as if no other button were held.
Record Button(bool down, uint8_t button, uint8_t clicks, int16_t x, int16_t y)
{
    return RecordWriter(kButton)
        .Write<uint8_t>(down ? 1 : 0)
        .Write<uint8_t>(button)
        .Write<uint8_t>(clicks)
        .Write<int16_t>(x)
        .Write<int16_t>(y)
        .Write<uint8_t>(down ? SDL_BUTTON(button) : 0)
        .Write<uint16_t>(0)
        .Get();
}

// Position and relative movement are independent, so a seed can pair a pointer at 5,5 with a
// movement of 100,-100. The last argument is a mask of held buttons, not a button number.
Record Motion(int16_t x, int16_t y, int16_t dx, int16_t dy, uint8_t buttons)
{
    return RecordWriter(kMotion)
        .Write<int16_t>(x)
        .Write<int16_t>(y)
        .Write<int16_t>(dx)
        .Write<int16_t>(dy)
        .Write<uint8_t>(buttons)
        .Write<uint16_t>(0)
        .Get();
}

// Whole and precise steps are passed separately because a fine tick of 1/120 has a whole step of
// 0.
Record Wheel(int16_t y, float preciseY, bool flipped)
{
    return RecordWriter(kWheel)
        .Write<int16_t>(0)
        .Write<int16_t>(y)
        .Write<float>(preciseY)
        .Write<uint8_t>(flipped ? 1 : 0)
        .Get();
}

// In the seeds, what 0 goes with an axis position, 1 with a mask of SDL hat directions and 2 with
// a button that is 1 or 0.
Record JoystickSet(uint8_t what, uint8_t index, int16_t value)
{
    return RecordWriter(kJoystickSet).Write<uint8_t>(what).Write<uint8_t>(index).Write<int16_t>(value).Get();
}

// Uses the same what values as JoystickSet but also names a device, signed and 32 bits wide so
// that seeds can carry ids such as -1 and 999.
Record JoystickEvent(uint8_t what, int32_t device, uint8_t index, int16_t value)
{
    return RecordWriter(kJoystickEvent)
        .Write<uint8_t>(what)
        .Write<int32_t>(device)
        .Write<uint8_t>(index)
        .Write<int16_t>(value)
        .Get();
}

Record Message(uint32_t message, uint32_t wParam, uint32_t lParam)
{
    return RecordWriter(kMessage).Write<uint32_t>(message).Write<uint32_t>(wParam).Write<uint32_t>(lParam).Get();
}

// Appends a closing Update so that events after the last explicit one still fall in a frame. The
// result therefore holds one record more than the list passed in.
Input Make(bool directInput, std::vector<Record> records)
{
    Input input;
    input.directInput = directInput;
    input.records = std::move(records);
    input.records.push_back(Update());
    return input;
}

// Both tests call this, so it has to return the same names and records every time. Each name
// becomes the name of a seed and must be unique.
std::vector<std::pair<std::string, Input>> MakeInputs()
{
    const Record focus = RecordWriter(kActive).Write<uint8_t>(1).Get();
    const Record focusLost = RecordWriter(kActive).Write<uint8_t>(0).Get();
    std::vector<std::pair<std::string, Input>> inputs;
    // The text arrives between A's press and release. The last three keys are never released, so
    // they are still held at the closing update.
    inputs.emplace_back("keys-and-text",
                        Make(false, {focus, Key(true, SDL_SCANCODE_A, SDLK_a, 0),
                                     RecordWriter(kText).WriteText("a").Get(), Key(false, SDL_SCANCODE_A, SDLK_a, 0),
                                     Key(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL),
                                     Key(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
                                     Key(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0)}));
    // The first text is a four-byte character followed by a tab and a backspace. In the second,
    // \xc3 lacks its continuation byte and \xff can never occur in UTF-8.
    inputs.emplace_back("text-outside-the-basic-plane-and-not-utf8",
                        Make(false, {focus, RecordWriter(kText).WriteText("\xf0\x9f\x98\x80\x09\x08").Get(),
                                     RecordWriter(kText).WriteText("\xc3\x28\xff").Get(),
                                     RecordWriter(kEditing).WriteText("\xe3\x81\x82").Get(),
                                     RecordWriter(kText).WriteText("\xe3\x81\x82").Get()}));
    // Includes sequences that do not pair up: the drag reports a middle button that was never
    // pressed, and the right button is released without a press.
    inputs.emplace_back("mouse-buttons-drag-and-wheel",
                        Make(false, {focus, Motion(10, 20, 3, -4, 0), Button(true, SDL_BUTTON_LEFT, 2, 10, 20),
                                     Motion(12, 20, 2, 0, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK),
                                     Button(false, SDL_BUTTON_LEFT, 1, 12, 20),
                                     Button(false, SDL_BUTTON_RIGHT, 1, 0, 0),
                                     Button(true, SDL_BUTTON_X2, 1, 1, 1), Wheel(1, 1.0f, false),
                                     Wheel(0, 1.0f / 120.0f, false), Wheel(-4, -4.0f, true)}));
    // The Update in the middle puts the press and the focus loss in different frames, so X is
    // already held when focus goes.
    inputs.emplace_back("focus-lost-with-keys-held",
                        Make(false, {focus, Key(true, SDL_SCANCODE_X, SDLK_x, 0), Update(), focusLost,
                                     RecordWriter(kWindow).Write<uint8_t>(SDL_WINDOWEVENT_FOCUS_LOST).Get()}));
    for (bool directInput : {false, true})
    {
        const std::string backend = directInput ? "directinput" : "rawinput";
        // Covers both ends of the axis range, a hat with all four direction bits set at once, and
        // a button above nineteen. Button 3 is released after an Update, so its press is seen in a
        // frame of its own.
        inputs.emplace_back(backend + "-joystick",
                            Make(directInput, {focus, JoystickSet(0, 0, 32767), JoystickSet(0, 5, -32768),
                                               JoystickSet(1, 0, SDL_HAT_RIGHTUP), JoystickSet(1, 1, 0x0F),
                                               JoystickSet(2, 3, 1), JoystickSet(2, 22, 1), Update(),
                                               JoystickSet(2, 3, 0)}));
        inputs.emplace_back(backend + "-joystick-events",
                            Make(directInput, {focus, JoystickEvent(0, -1, 200, 1234), JoystickEvent(1, -1, 5, 0x33),
                                               JoystickEvent(2, -1, 31, 1), JoystickEvent(0, 999, 0, -1),
                                               Motion(5, 5, 100, -100, 0), Wheel(2, 2.0f, false)}));
    }
    // 0xD83D and 0xDE00 are one character split over two messages, while 0xDC00 is a low surrogate
    // with no partner. The button is also released twice before it is pressed, and the horizontal
    // wheel delta is the most negative 16-bit value.
    inputs.emplace_back("raw-window-messages",
                        Make(false, {focus, Message(WM_KEYDOWN, 0x1FF, 0), Message(WM_KEYDOWN, VK_SHIFT, 0),
                                     Message(WM_CHAR, 0xD83D, 1), Message(WM_CHAR, 0xDE00, 1),
                                     Message(WM_CHAR, 0xDC00, 1),
                                     Message(WM_XBUTTONDOWN, 7u << 16, 0), Message(WM_LBUTTONUP, 0, 0),
                                     Message(WM_LBUTTONUP, 0, 0), Message(WM_LBUTTONDOWN, MK_LBUTTON, 0),
                                     Message(WM_MOUSEHWHEEL, 0x80000000u, 0), Message(WM_CAPTURECHANGED, 0, 0)}));
    inputs.emplace_back("paused-frames-discard",
                        Make(false, {focus, Motion(1, 1, 9, 9, 0), RecordWriter(kUpdate).Write<uint8_t>(1).Get(),
                                     Key(true, SDL_SCANCODE_SPACE, SDLK_SPACE, 0)}));
    return inputs;
}

TEST(FuzzSeedCorpus, InputEventSeedsReadBackAsTheRecordsTheyWereWrittenFrom)
{
    for (const auto& named : MakeInputs())
    {
        const std::vector<uint8_t> bytes = WriteInput(named.second);
        Input read;
        ASSERT_TRUE(ParseInput(bytes.data(), bytes.size(), read)) << named.first;
        EXPECT_EQ(named.second.directInput, read.directInput) << named.first;
        // Has to stop the test on a mismatch, because the loop indexes both vectors by the same i.
        ASSERT_EQ(named.second.records.size(), read.records.size()) << named.first;
        for (size_t i = 0; i < read.records.size(); ++i)
        {
            EXPECT_EQ(named.second.records[i].kind, read.records[i].kind) << named.first << " #" << i;
            // Compares the whole fixed-size payload, so bytes after a record's last field must
            // survive the round trip too.
            EXPECT_EQ(0, std::memcmp(named.second.records[i].payload, read.records[i].payload, kPayloadBytes))
                << named.first << " #" << i;
        }
    }
    // A payload is read back field by field as it was written; a short tail is no record.
    const Record key = Key(true, SDL_SCANCODE_RCTRL, -5, KMOD_RCTRL);
    PayloadReader reader(key);
    EXPECT_EQ(1, reader.Read<uint8_t>());
    EXPECT_EQ(0, reader.Read<uint8_t>());
    EXPECT_EQ(SDL_SCANCODE_RCTRL, reader.Read<uint16_t>());
    EXPECT_EQ(-5, reader.Read<int32_t>());
    EXPECT_EQ(KMOD_RCTRL, reader.Read<uint16_t>());
    std::vector<uint8_t> bytes = WriteInput(Make(true, {key}));
    // Make wrote two records, the key and its closing update. One byte less leaves the update
    // incomplete: parsing still succeeds and only the key remains.
    bytes.pop_back();
    Input read;
    ASSERT_TRUE(ParseInput(bytes.data(), bytes.size(), read));
    EXPECT_EQ(1u, read.records.size());
}

TEST(FuzzSeedCorpus, InputEventSeedsAreWhatTheWriterMakes)
{
    fuzzseedcorpus::SeedList seeds;
    for (const auto& named : MakeInputs())
        seeds.emplace_back(named.first, WriteInput(named.second));
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzInputEvents", seeds);
}
} // namespace
