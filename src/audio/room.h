#pragma once
// The space a scene sounds in: one reverb on the device, which every source
// of the scene sends to. None leaves the mix dry, as it always was.

#include <cstdint>

enum class TRoom : int32_t { None = 0, Room = 1, Hall = 2, Forest = 3, Cave = 4, Mountains = 5, Underwater = 6 };

constexpr int32_t RoomCount = 7;

// A stored number as a room: anything unknown is None.
constexpr TRoom RoomFromNumber(int64_t number)
{
    return number > 0 && number < RoomCount ? static_cast<TRoom>(number) : TRoom::None;
}

// The room's name as the window shows it.
constexpr const char* RoomName(TRoom room)
{
    constexpr const char* names[RoomCount] = {"None", "Room", "Hall", "Forest", "Cave", "Mountains", "Underwater"};
    return names[static_cast<int32_t>(RoomFromNumber(static_cast<int32_t>(room)))];
}
