#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tuning/evaluation.h"
#include "engine/deck.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"
#include "support/test_support.h"

namespace {

const std::string start_up_deck =
    "CM 2 el beam\r\n"
    "CE\r\n"
    "GW 1,25,0, 5.048 , 10.6007067137809 ,0,-5.048 , 10.6007067137809 , .001 ,\r\n"
    "GW 2,25, 2.61 , 5.325 , 10.6007067137809 , 2.61 ,-5.325 , 10.6007067137809 , .001 ,\r\n"
    "GE 0,\r\n"
    "PT -1,\r\n"
    "FR 0,1,0,0, 14.15 ,\r\n"
    "GN -1,\r\n"
    "EX 0,1,13,0,1.0,0.0,\r\n"
    "RP 0,1,2,1000,90,0,0,180,0,1000,\r\n"
    "EN\r\n";

// The working values as Run once takes them from the boxes.
void take_boxes(World& w)
{
    w.ws.f = read_number(w.panel.text(Box::Text9));
    w.ws.l = read_number(w.panel.text(Box::Text5));
    w.ws.lp = read_number(w.panel.text(Box::Text6));
    w.ws.s = read_number(w.panel.text(Box::Text7));
}

TEST(Deck, TemporaryDeckOfTheStartUpDesign)
{
    Temp_Folder folder;
    World w;
    start_up(w);
    take_boxes(w);
    write_input_file(w);
    EXPECT_EQ(read_file("i.txt"), start_up_deck);
    EXPECT_EQ(w.ws.h.number(), 0.5 * (300 / 14.15));
    EXPECT_EQ(w.ws.wire.number(), 0.001);
}

TEST(Deck, WireRadiusWithoutANumberIsWrittenAsZero)
{
    Temp_Folder folder;
    World w;
    start_up(w);
    take_boxes(w);
    w.panel.set_text(Box::Text12, "thin");
    write_input_file(w);
    const std::string deck = read_file("i.txt");
    EXPECT_NE(deck.find("10.6007067137809 , 0 ,\r\nGW 2"), std::string::npos) << deck;
    EXPECT_NE(deck.find("10.6007067137809 , 0 ,\r\nGE"), std::string::npos) << deck;
}

TEST(Deck, ZeroFrequencyFailsBeforeTheDeckIsTouched)
{
    Temp_Folder folder;
    World w;
    start_up(w);
    take_boxes(w);
    write_input_file(w);
    w.ws.f = 0;
    try {
        write_input_file(w);
        FAIL() << "a frequency of 0 was accepted";
    } catch (const Work_Failure& failure) {
        EXPECT_EQ(failure.kind(), Work_Failure_Kind::division_by_zero);
    }
    EXPECT_EQ(read_file("i.txt"), start_up_deck);
}

TEST(Deck, AnUnwritableDeckFailsWithItsName)
{
    Temp_Folder folder;
    std::filesystem::create_directory("i.txt");
    World w;
    start_up(w);
    take_boxes(w);
    try {
        write_input_file(w);
        FAIL() << "the deck was reported written";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("\"i.txt\" could not be written"), std::string::npos)
            << failure.what();
    }
}

} // namespace
