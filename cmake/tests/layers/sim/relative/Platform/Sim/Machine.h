/*
 * Defines `Machine`, an empty struct that holds no state.
 */
#pragma once

struct Machine {};
