// Root of the device classes: a polymorphic base through whose virtual destructor an owner
// deletes the objects it holds.
#pragma once

namespace velora {

class CObject {
 public:
  constexpr CObject() = default;
  virtual ~CObject() = default;

  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

}  // namespace velora
