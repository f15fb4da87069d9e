// SPDX-License-Identifier: GPL-3.0-or-later
// Which instruction set the resampler's loops run on.
#pragma once

// The instruction sets the resampler's loops are built for. Every path gives
// the same bytes; the widest one the processor supports is used unless a test
// or benchmark selects another.
enum TResampleCpuPath { rcpPortable, rcpAvx2, rcpAvx512 };
bool ResampleCpuPathSupported(TResampleCpuPath path);
TResampleCpuPath ResampleCpuPath();
// Returns false (and changes nothing) for a path this processor lacks.
bool SelectResampleCpuPath(TResampleCpuPath path);
