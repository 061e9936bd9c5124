#pragma once
// Shows the application's wait cursor for the life of the object; nested
// objects keep it until the outermost one ends.

class CBusyCursor {
public:
    CBusyCursor();
    CBusyCursor(const CBusyCursor&) = delete;
    CBusyCursor& operator=(const CBusyCursor&) = delete;
    virtual ~CBusyCursor();
};
