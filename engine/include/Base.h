#pragma once

// Root of most engine and game classes. A constructor that can fail sets a
// small positive error code, numbered in the order of its checks; whoever
// created the object reads it before using the object.
class Base
{
public:
    Base() = default;
    Base(const Base&) = default;
    Base& operator=(const Base&) = default;
    virtual ~Base();

    int getError() const { return error; }

protected:
    // Only the object itself knows why its construction failed.
    void setError(int code) { error = code; }

private:
    int error = 0;
};
