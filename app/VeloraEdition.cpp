// Velora.exe: the devices come from the platform's device-setup interface.
#include "app/AppEdition.h"
#include "device/discovery/SetupApiDiscovery.h"

namespace {

class CVeloraEdition : public CAppEdition {
public:
    velora::discovery::DeviceDiscovery& Discovery() override { return m_discovery; }

private:
    velora::discovery::SetupApiDiscovery m_discovery;
};

} // namespace

CAppEdition& AppEdition()
{
    static CVeloraEdition edition;
    return edition;
}
