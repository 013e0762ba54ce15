/*
 * Declares one free function that takes and returns nothing.
 */
#pragma once

void boost();
