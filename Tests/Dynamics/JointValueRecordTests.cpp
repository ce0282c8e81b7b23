/*
 * Checks how joint value records are stored and read back, and how joint angles change units. A
 * hand-written copy of the old drive layout is turned into a type tree and bytes, then safe-read
 * into the current JointDrive, so the upgrade runs without a stored data file. Field names, order
 * and flags are compared as text outlines of the type tree, and a limits record also makes a full
 * write and read round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Dynamics/JointValueRecords.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace managertransfertest;

namespace
{
// A drive as the first layout stored it: the same fields, type version 1.
struct StoredDriveV1
{
    static const char* GetTypeString() { return "JointDrive"; }
    int32_t mode = 1;
    float positionSpring = 10.0f, positionDamper = 2.0f, maximumForce = 5.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.TransferWithTypeString(mode, "mode", "int", kJointRecordFieldMask);
        transfer.Transfer(positionSpring, "positionSpring", kJointRecordFieldMask);
        transfer.Transfer(positionDamper, "positionDamper", kJointRecordFieldMask);
        transfer.Transfer(maximumForce, "maximumForce", kJointRecordFieldMask);
    }
};

// Version 1 had no force limit: a position drive read from it pushes without bound, other modes
// keep the stored limit, and version 2 is read as stored.
TEST(JointValueRecordTest, FirstLayoutPositionDriveReadsWithoutAForceLimit)
{
    const struct
    {
        int32_t mode;
        // The limit expected after the read, not the stored one, which is 5 in each case;
        // 3.4028235e38 is the largest finite float.
        float maximumForce;
    } cases[] = {{1, 3.4028235e38f}, {2, 5.0f}, {3, 5.0f}, {0, 5.0f}};
    for (const auto& c : cases)
    {
        StoredDriveV1 stored;
        stored.mode = c.mode;
        JointDrive drive{};
        transfertest::SafeReadValue(drive, transfertest::BuildTypeTree(stored), transfertest::WriteValue(stored));
        EXPECT_EQ(c.mode, drive.mode);
        EXPECT_EQ(10.0f, drive.positionSpring);
        EXPECT_EQ(2.0f, drive.positionDamper);
        EXPECT_EQ(c.maximumForce, drive.maximumForce) << "mode " << c.mode;
    }
    // The same values written by the current record: position mode with limit 5 must come back as
    // 5, which shows that the stored version, not the mode alone, lifts the limit.
    JointDrive current{1, 10.0f, 2.0f, 5.0f};
    JointDrive read{};
    transfertest::SafeReadValue(read, transfertest::BuildTypeTree(current), transfertest::WriteValue(current));
    EXPECT_EQ(5.0f, read.maximumForce);
}

// The limits store min and max before the bounces, and never the hardness values.
TEST(JointValueRecordTest, StoredFieldsAndFlags)
{
    JointLimits limits{};
    EXPECT_EQ(std::vector<std::string>({"Base JointLimits 0", "  min float 800", "  max float 800",
                                        "  minBounce float 800", "  maxBounce float 800"}),
              Outline(transfertest::BuildTypeTree(limits)));
    JointMotor motor{};
    EXPECT_EQ(std::vector<std::string>({"Base JointMotor 0", "  targetVelocity float 800", "  force float 0",
                                        "  freeSpin int 100"}),
              Outline(transfertest::BuildTypeTree(motor)));

    // The initialiser follows the struct's order, which differs from the stored one: -30, 0.5 and
    // 0.7 belong to the lower limit, 30, 0.25 and 0.9 to the upper. Neither 0.7 nor 0.9 is
    // compared, as they are not stored.
    JointLimits written{-30.0f, 0.5f, 0.7f, 30.0f, 0.25f, 0.9f};
    JointLimits read{};
    transfertest::ReadValue(read, transfertest::WriteValue(written));
    EXPECT_EQ(-30.0f, read.min);
    EXPECT_EQ(30.0f, read.max);
    EXPECT_EQ(0.5f, read.minBounce);
    EXPECT_EQ(0.25f, read.maxBounce);
}

TEST(JointValueRecordTest, AnglesCrossInRadians)
{
    const struct
    {
        float degrees;
        float radians;
    } cases[] = {{90.0f, 1.5707964f}, {-20.0f, -0.34906587f}, {70.0f, 1.2217306f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(c.radians, JointDegreesToRadians(c.degrees)) << c.degrees;
        EXPECT_FLOAT_EQ(c.degrees, JointRadiansToDegrees(c.radians)) << c.degrees;
    }
}
} // namespace
