#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
const int kMaxRecords = 64;
StaticInitOrder s_Records[kMaxRecords];
int s_RecordCount = 0;
}

void RecordStaticInit(StaticInitOrder order)
{
    // Runs only during static construction, on the process's first thread.
    if (s_RecordCount < kMaxRecords)
        s_Records[s_RecordCount++] = order;
}

int GetStaticInitRecordCount()
{
    return s_RecordCount;
}

StaticInitOrder GetStaticInitRecord(int index)
{
    return s_Records[index];
}
