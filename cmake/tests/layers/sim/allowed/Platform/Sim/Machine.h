/*
 * Defines `Machine` as an empty but complete type.
 */
#pragma once

struct Machine {};
