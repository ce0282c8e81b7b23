#pragma once

// A float rectangle: corner x, y and size width, height. Default-constructed as all zeros.
struct Rectf
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    Rectf() = default;
    Rectf(float inX, float inY, float inWidth, float inHeight) : x(inX), y(inY), width(inWidth), height(inHeight) {}

    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }

    void SetZero()
    {
        x = 0.0f;
        y = 0.0f;
        width = 0.0f;
        height = 0.0f;
    }

    // Intersects this with other in place; a rectangle that misses other gets size 0.
    void ClipToRect(const Rectf& other)
    {
        float xMax = x + width;
        float yMax = y + height;
        float otherXMax = other.x + other.width;
        float otherYMax = other.y + other.height;
        x = x > other.x ? x : other.x;
        y = y > other.y ? y : other.y;
        width = (xMax < otherXMax ? xMax : otherXMax) - x;
        height = (yMax < otherYMax ? yMax : otherYMax) - y;
        if (width < 0.0f)
            width = 0.0f;
        if (height < 0.0f)
            height = 0.0f;
    }

    bool operator==(const Rectf& r) const { return x == r.x && y == r.y && width == r.width && height == r.height; }
    bool operator!=(const Rectf& r) const { return !(*this == r); }
};
