#pragma once

// Number of logical processors; 1 when the system reports nothing. Sizes the job scheduler.
int GetProcessorCount();
