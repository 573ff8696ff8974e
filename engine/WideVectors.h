// Whether the audio kernels that have a 256-bit (or 512-bit) form use it. Each form adds and multiplies in the same
// order as the 128-bit one (no fused multiply-adds), so the output does not depend on the choice; the build itself
// targets baseline x86-64 and the choice is made at run time.
#pragma once

namespace zolt
{

// The CPU has AVX (with the system saving its registers) and the wide forms are not switched off.
bool wideVectorsEnabled() noexcept;
// The wide forms are enabled and the CPU has AVX-512 too (with the system saving its registers): the kernels that have
// a 512-bit form use it.
bool widestVectorsEnabled() noexcept;
// Switches the wide forms off, or back on where the CPU has them, with or without the 512-bit ones: for comparing
// the forms.
void setWideVectors(bool allowed, bool widest = true) noexcept;

} // namespace zolt
