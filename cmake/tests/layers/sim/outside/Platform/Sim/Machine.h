/*
 * Defines an empty `Machine`, complete but without any members.
 */
#pragma once

struct Machine {};
