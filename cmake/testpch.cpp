// The precompiled <QtTest> of the tests is built with this empty file.
