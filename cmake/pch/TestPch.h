// The test programs' common headers: the program's set plus the test
// frameworks, whose templates cost most of a test file's parse.
#pragma once

#include "QtPch.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
