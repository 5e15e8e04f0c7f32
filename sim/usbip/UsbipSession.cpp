/*
 * Turns one parsed command into at most one reply, using the device for transfers and a set of
 * sequence numbers for those left unanswered. Commands are served in the order they arrive.
 */
#include "sim/usbip/UsbipSession.h"

namespace velora::sim::usbip {

bool UsbipSession::Serve(const UsbipCommand& command, const std::uint8_t* outData,
                         std::vector<std::uint8_t>& replies) {
  auto append = [&replies](const std::vector<std::uint8_t>& bytes) {
    replies.insert(replies.end(), bytes.begin(), bytes.end());
  };
  if (command.command == USBIP_CMD_UNLINK) {
    // Erasing tells both cases apart: a waiting URB is reported as unlinked, while one already
    // answered gets OK.
    const bool wasPending = m_pending.erase(command.unlinkSeqnum) != 0;
    append(RetUnlink(command.seqnum, wasPending ? USBIP_STATUS_UNLINKED : USBIP_STATUS_OK));
    return true;
  }
  // The device has endpoint 0 only.
  if (command.ep != 0) {
    append(RetSubmit(command.seqnum, USBIP_STATUS_STALL, 0, {}));
    return true;
  }
  const bool in = command.direction == USBIP_DIR_IN;
  UrbResult result = m_device.Control(command.setup, in, command.transferLength, outData);
  switch (result.outcome) {
    case UrbOutcome::Done:
      append(RetSubmit(command.seqnum, USBIP_STATUS_OK, result.actualLength,
                       in ? result.data : std::vector<std::uint8_t>{}));
      return true;
    case UrbOutcome::Stall:
      append(RetSubmit(command.seqnum, USBIP_STATUS_STALL, 0, {}));
      return true;
    // No reply is appended; the sequence number stays until an unlink names it.
    case UrbOutcome::Pending: m_pending.insert(command.seqnum); return true;
    case UrbOutcome::Gone: return false;
  }
  return false;
}

}  // namespace velora::sim::usbip
