// The test programs' common headers: the program's set plus the test
// frameworks, whose templates cost most of a test file's parse. GoogleMock
// stays out: no test uses it, and every test file would load it.
#pragma once

#include "QtPch.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>
