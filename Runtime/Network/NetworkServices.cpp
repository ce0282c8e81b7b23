/*
 * Offers the three multiplayer classes to the engine by handing over each one's RegisterClass
 * function. The results are joined with &=, which does not short-circuit, so a refused class makes
 * the answer false but the later ones are still offered.
 */
#include "Runtime/Network/NetworkServices.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

bool ProvideNetworkClasses()
{
    bool provided =
        ProvideEngineClassImplementation(ClassID::NetworkView, &NetworkView::RegisterClass, nullptr, nullptr);
    provided &=
        ProvideEngineClassImplementation(ClassID::NetworkManager, &NetworkManager::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::MasterServerInterface, &MasterServerInterface::RegisterClass,
                                                 nullptr, nullptr);
    return provided;
}
