#pragma once
// Heap allocations made so far by this benchmark program (its operator new counts them).
long AllocationCount();
