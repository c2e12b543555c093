/*
 * Binds a board child to one (kind, index) resource on a device through Claim and Unclaim.
 */
#include "BoardChild.h"

#include "Device.h"

namespace Relio {

bool BoardChild::Reserve(Device& board, const char* kind, unsigned index) {
  // Any resource held before is given back first, so a failed Reserve leaves the object without a
  // board.
  LeaveBoard();
  if (!board.Claim(kind, index, GetId())) return false;
  m_pBoard = &board;
  m_kind = kind;
  m_index = index;
  return true;
}

void BoardChild::LeaveBoard() {
  if (m_pBoard == nullptr) return;
  m_pBoard->Unclaim(m_kind, m_index, GetId());
  m_pBoard = nullptr;
}

}  // namespace Relio
