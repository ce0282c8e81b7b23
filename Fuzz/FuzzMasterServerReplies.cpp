// The master server's answers (query results 78, 79, 80, and 200 to 202) as the network manager
// hands them to the master-server interface, from the master server's address and from another.
// Nothing may crash, and every read stays within the message. The manager's peer never starts, so
// a redirect to any address sends nothing.
//
// Input: records of a sender byte (even: the master server, odd: someone else), a 16-bit
// little-endian length and that many bytes of packet.
#include <cstdint>
#include <cstring>

#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Tests/Network/NetworkEngineStart.h"

namespace
{
void SetUpEngineOnce()
{
    // No default master server: an address a redirect leaves unset stays unresolved.
    static const bool unset = unsetenv("QUARN_MASTER_SERVER") == 0;
    (void)unset;
    StartNetworkEngineOnce(true);
}

NetworkAddress MasterAddress(MasterServerInterface& master)
{
    NetworkAddress address;
    std::string text = master.GetAddress();
    unsigned parts[4] = {0, 0, 0, 0};
    if (!text.empty())
        sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int i = 0; i < 4; ++i)
        address.ip[i] = (uint8_t)parts[i];
    address.port = (uint16_t)master.GetPort();
    return address;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpEngineOnce();
    NetworkManager* manager = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    GetGameManagerTable().managers[kNetworkManagerSlot] = manager;
    MasterServerInterface* master =
        static_cast<MasterServerInterface*>(CreateObjectOfClass(ClassID::MasterServerInterface));
    GetGameManagerTable().managers[kMasterServerInterfaceSlot] = master;
    master->SetAddress("10.0.0.1");
    master->SetPort(1000);

    size_t offset = 0;
    while (offset + 3 <= size)
    {
        uint8_t sender = data[offset];
        size_t length = (size_t)data[offset + 1] | (size_t)data[offset + 2] << 8;
        offset += 3;
        if (length > size - offset)
            length = size - offset;
        NetworkPacket packet;
        packet.data.assign(data + offset, data + offset + length);
        offset += length;
        packet.sender = MasterAddress(*master);
        if (sender % 2 == 1)
            packet.sender.port ^= 1;
        manager->DispatchPacket(packet);
    }
    master->GetHostList();

    GetGameManagerTable().managers[kMasterServerInterfaceSlot] = nullptr;
    DeleteObject(master);
    GetGameManagerTable().managers[kNetworkManagerSlot] = nullptr;
    DeleteObject(manager);
    return 0;
}
